# The fuzz targets over the text-mode read and the classifiers, built only on
# request (the `fuzz` preset): libFuzzer comes with clang alone. The preset
# compiles everything with -fsanitize=fuzzer-no-link,address,undefined so
# that the code under test is instrumented too.
option(TALLIM_FUZZ "Build the fuzz targets (clang only)" OFF)

if(TALLIM_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TALLIM_FUZZ needs clang++ (libFuzzer)")
  endif()
  add_executable(tallim_reader_fuzzer fuzz/reader_fuzzer.cc)
  target_link_libraries(tallim_reader_fuzzer PRIVATE tallim_core
    tallim_warnings)
  target_link_options(tallim_reader_fuzzer PRIVATE -fsanitize=fuzzer)
  add_executable(tallim_exact_lexer_fuzzer fuzz/exact_lexer_fuzzer.cc)
  target_link_libraries(tallim_exact_lexer_fuzzer PRIVATE tallim_core
    tallim_warnings)
  target_link_options(tallim_exact_lexer_fuzzer PRIVATE -fsanitize=fuzzer)
endif()

if(TALLIM_FUZZ)
  # The ignore patterns: tables against one pattern at a time, and the two
  # runs of the glob automaton against each other.
  add_executable(tallim_ignore_fuzzer fuzz/ignore_fuzzer.cc)
  target_link_libraries(tallim_ignore_fuzzer PRIVATE tallim_core
    tallim_warnings)
  target_link_options(tallim_ignore_fuzzer PRIVATE -fsanitize=fuzzer)
endif()
