# The manual page, the documentation and the packages: a .deb and a tarball
# on Linux, a zip on Windows. The version is the project's own throughout.

set(MGXRENAME_SUMMARY "renames recorded games (.mgx) after their players")
set(MGXRENAME_DESCRIPTION
    "mgxrename renames the recorded games of a real-time strategy game, files ending in .mgx, \
after the players of each game, grouped by team. It reads only the compressed header of each \
recording, never writes to one, and never replaces an existing file.")

if(WIN32)
  # The zip holds the executable and a short read-me with CR LF line ends,
  # side by side.
  configure_file(doc/README.txt.in README.txt @ONLY NEWLINE_STYLE CRLF)
  install(TARGETS mgxrename RUNTIME DESTINATION .)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  include(GNUInstallDirs)
  install(TARGETS mgxrename RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The manual page goes out compressed, as man(1) and Debian expect.
  configure_file(doc/mgxrename.1.in mgxrename.1 @ONLY)
  file(ARCHIVE_CREATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/mgxrename.1.gz
       PATHS ${CMAKE_CURRENT_BINARY_DIR}/mgxrename.1 FORMAT raw COMPRESSION GZip)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/mgxrename.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_GENERATOR DEB TGZ)
endif()

set(CPACK_PACKAGE_NAME mgxrename)
set(CPACK_PACKAGE_VENDOR "mgxrename developers")
set(CPACK_PACKAGE_CONTACT "mgxrename developers <mgxrename@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${MGXRENAME_SUMMARY}")
set(CPACK_PACKAGE_DESCRIPTION "${MGXRENAME_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies (libc6, libstdc++6, zlib1g, ...) as dpkg-shlibdeps finds
# them in the executable.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
