# Installing and packaging. `cmake --install` lays the program out the way
# other command-line tools are laid out; CPack turns the same install rules
# into a Debian package on Linux and a .zip on Windows. Packages are made
# only on request (`cpack`, or the `package` target), never by the build or
# the tests.
include(GNUInstallDirs)

set(TALLIM_MAN_PAGE "${PROJECT_SOURCE_DIR}/doc/tallim.1")

# The Debian package's Maintainer and its changelog's signature. Debian wants
# a name and an address here (lintian: malformed-contact).
set(TALLIM_PACKAGE_MAINTAINER "Tallimer developers <tallimer@example.org>"
  CACHE STRING "Maintainer of the Debian package: \"Name <address>\"")
# The date of the release this version number names, for the changelog; a
# fixed date keeps the package the same from one build to the next.
set(TALLIM_RELEASE_DATE "Tue, 22 Dec 2026 00:00:00 +0000")

if(WIN32)
  # A Windows user unpacks the archive anywhere and runs the program from
  # there, so the program, the licence and the README sit side by side at the
  # top of it; a manual page is of no use there.
  install(TARGETS tallim RUNTIME DESTINATION .)
  install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_SOURCE_DIR}/README.md"
    DESTINATION .)
else()
  install(TARGETS tallim RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  # The manual page and the changelog go out compressed, as Debian has them
  # (lintian: uncompressed-manual-page, no-changelog); man reads either.
  # gzip -n leaves out the time stamp, so that the same sources make the same
  # package.
  set(TALLIM_CHANGELOG "${PROJECT_BINARY_DIR}/packaging/changelog")
  configure_file("${PROJECT_SOURCE_DIR}/packaging/changelog.in"
    "${TALLIM_CHANGELOG}" @ONLY)
  foreach(file "${TALLIM_MAN_PAGE}" "${TALLIM_CHANGELOG}")
    get_filename_component(name "${file}" NAME)
    set(compressed "${PROJECT_BINARY_DIR}/packaging/${name}.gz")
    add_custom_command(OUTPUT "${compressed}"
      COMMAND gzip -9 -n -c "${file}" > "${compressed}"
      DEPENDS "${file}"
      COMMENT "Compressing ${name}")
    list(APPEND TALLIM_COMPRESSED_DOCS "${compressed}")
  endforeach()
  add_custom_target(tallim_compressed_docs ALL
    DEPENDS ${TALLIM_COMPRESSED_DOCS})
  install(FILES "${PROJECT_BINARY_DIR}/packaging/tallim.1.gz"
    DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  install(FILES "${PROJECT_BINARY_DIR}/packaging/changelog.gz"
    DESTINATION "${CMAKE_INSTALL_DOCDIR}")
  # What lintian says of the package that stays, each with its reason.
  install(FILES "${PROJECT_SOURCE_DIR}/packaging/lintian-overrides"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides" RENAME tallimer)
  # The docdir is share/doc/tallimer, the package's name, so this is also the
  # copyright file a Debian package must carry; the licence is all it needs.
  install(FILES "${PROJECT_SOURCE_DIR}/LICENSE"
    DESTINATION "${CMAKE_INSTALL_DOCDIR}" RENAME copyright)
  install(FILES "${PROJECT_SOURCE_DIR}/README.md"
    DESTINATION "${CMAKE_INSTALL_DOCDIR}")
  # Where bash-completion looks for a command's completion when it is first
  # completed, under the command's own name.
  install(FILES "${PROJECT_SOURCE_DIR}/completions/tallim.bash"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
    RENAME tallim)
endif()

# The manual page is written by hand, so a formatter is what catches a slip
# in it. Each one found gets a test; any word either prints is a failure.
if(TALLIM_BUILD_TESTS AND NOT WIN32)
  find_program(TALLIM_MANDOC mandoc)
  find_program(TALLIM_GROFF groff)
  if(TALLIM_MANDOC)
    add_test(NAME ManPage.MandocLint
      COMMAND "${TALLIM_MANDOC}" -Tlint "${TALLIM_MAN_PAGE}")
    set_tests_properties(ManPage.MandocLint PROPERTIES
      FAIL_REGULAR_EXPRESSION ".")
  endif()
  if(TALLIM_GROFF)
    # Both the typesetter and the terminal that `man` uses: each device
    # misses warnings the other gives. groff exits 0 after warnings, so only
    # its output tells.
    add_test(NAME ManPage.GroffWarnings
      COMMAND "${TALLIM_GROFF}" -man -ww -z "${TALLIM_MAN_PAGE}")
    add_test(NAME ManPage.GroffTerminalWarnings
      COMMAND "${TALLIM_GROFF}" -man -Tutf8 -ww -z "${TALLIM_MAN_PAGE}")
    set_tests_properties(ManPage.GroffWarnings ManPage.GroffTerminalWarnings
      PROPERTIES FAIL_REGULAR_EXPRESSION ".")
  endif()
endif()

set(CPACK_PACKAGE_NAME tallimer)
# All four numbers; CPack would otherwise drop the last one.
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Tallimer developers")
set(CPACK_PACKAGE_CONTACT "${TALLIM_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "counts the code and comment lines of C, C++ and C# source trees")
# Kept in short lines: the Debian description is shown as written.
set(CPACK_PACKAGE_DESCRIPTION
  "tallim walks a directory, and on request every directory below it,
reads the C, C++ and C# source files there and sorts every line into
code, comment, empty comment and empty. It prints a summary for the
whole tree, and on request one for each file, and changes nothing on
disk.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
set(CPACK_STRIP_FILES TRUE)

if(WIN32)
  # tallimer-<version>-win32.zip, everything in one top folder.
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TALLIM_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends is worked out from the binary by dpkg-shlibdeps (dpkg-dev).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
