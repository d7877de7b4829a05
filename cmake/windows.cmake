# The Windows side of the build, included from the top CMakeLists.txt before
# any target is made: the Win32 platform file, a statically linked program,
# and a version record made from the project version.
set(TALLIM_PLATFORM_SOURCE src/platform/platform_win32.cc)
set(TALLIM_PLATFORM_LIBRARIES shlwapi version)

# The program must run on a plain Windows with no runtime DLLs beside it; the
# tests too, so that wine finds nothing missing.
add_link_options(-static)
# mingw-w64's own printf, so that PRId64 and the other C99 formats print.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)

# The oldest Windows the program runs on is Vista (6.0): the threads
# library under std::mutex and std::condition_variable (winpthreads)
# imports GetTickCount64, which Windows XP lacks, and the rest of the imports are all XP's or older. The headers
# offer nothing newer, and the PE header says the same, so that an older
# Windows refuses the program at once instead of failing to find an import.
add_compile_definitions(_WIN32_WINNT=0x0600 WINVER=0x0600)
add_link_options(-Wl,--major-os-version,6,--minor-os-version,0
  -Wl,--major-subsystem-version,6,--minor-subsystem-version,0)

enable_language(RC)
configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in
  ${PROJECT_BINARY_DIR}/version.rc @ONLY)
set(TALLIM_PROGRAM_RESOURCES ${PROJECT_BINARY_DIR}/version.rc)
