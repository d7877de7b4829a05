# The unit tests of the Windows build: GoogleTest from Debian's source tree,
# built by the cross compiler, and the tests run under wine.
set(TALLIM_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
  "GoogleTest source tree to build with the cross compiler")
if(NOT EXISTS ${TALLIM_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest source in ${TALLIM_GOOGLETEST_SOURCE_DIR}"
    " (tools/install-packages.sh windows)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${TALLIM_GOOGLETEST_SOURCE_DIR}
  ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# Behaviour that only Windows has, in files of their own.
set(TALLIM_PLATFORM_TEST_SOURCES
  platform_win32_test.cc
  text_mode_win32_test.cc)

# One CTest test per TEST found in the sources. Listing the tests by running
# the program would start wine once more for every binary at every build.
# Tests named CodePage932 run in a Japanese locale, where wine's ANSI code
# page is 932; the locale is made in the build tree, not installed.
find_program(TALLIM_LOCALEDEF localedef)
function(tallim_add_wine_tests target)
  get_target_property(sources ${target} SOURCES)
  gtest_add_tests(TARGET ${target} SOURCES ${sources} TEST_LIST tests)
  set_tests_properties(${tests} PROPERTIES ENVIRONMENT "WINEDEBUG=-all"
    SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  set(japanese ${tests})
  list(FILTER japanese INCLUDE REGEX "CodePage932")
  if(japanese AND TALLIM_LOCALEDEF)
    set(locales ${PROJECT_BINARY_DIR}/locale)
    file(MAKE_DIRECTORY ${locales})
    add_test(NAME make_japanese_locale COMMAND ${TALLIM_LOCALEDEF}
      --no-archive -i ja_JP -f UTF-8 ${locales}/ja_JP.UTF-8)
    set_tests_properties(make_japanese_locale PROPERTIES
      FIXTURES_SETUP japanese_locale)
    set_tests_properties(${japanese} PROPERTIES
      ENVIRONMENT "WINEDEBUG=-all;LOCPATH=${locales};LC_ALL=ja_JP.UTF-8"
      FIXTURES_REQUIRED japanese_locale)
  endif()
endfunction()

# A second process that holds a file open, for the end-to-end case of a
# report replaced while another program has the old one open.
add_executable(hold_file hold_file_win32.cc)
target_link_libraries(hold_file PRIVATE tallim_warnings)

# git.exe for the --rev and --diff cases under wine: it replays what the
# real git wrote to the Linux program (tests/git_recorder.py records it).
add_executable(git_standin git_standin_win32.cc)
target_link_libraries(git_standin PRIVATE tallim_warnings)
target_link_options(git_standin PRIVATE -municode)
set_target_properties(git_standin PROPERTIES OUTPUT_NAME git
  RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/git-standin)
