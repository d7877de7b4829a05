# The fuzz target over the text-mode read and the classifier, built only on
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
endif()
