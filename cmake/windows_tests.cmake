# The unit tests of the Windows build: GoogleTest from Debian's source tree,
# built by the cross compiler, and the tests run under wine.
set(TALLIM_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
  "GoogleTest source tree to build with the cross compiler")
if(NOT EXISTS ${TALLIM_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest source in ${TALLIM_GOOGLETEST_SOURCE_DIR}"
    " (apt-get install googletest)")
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
function(tallim_add_wine_tests target)
  get_target_property(sources ${target} SOURCES)
  gtest_add_tests(TARGET ${target} SOURCES ${sources} TEST_LIST tests)
  set_tests_properties(${tests} PROPERTIES ENVIRONMENT "WINEDEBUG=-all")
endfunction()
