# The manual page, the documentation and the packages: a .deb and a tarball
# on Linux, a zip on Windows. The version and the release date are the
# project's own throughout, and so are the licence, its holder and where to
# report a fault.

set(MGXRENAME_SUMMARY "renames recorded games (.mgx) after their players")
set(MGXRENAME_DESCRIPTION
    "mgxrename renames the recorded games of a real-time strategy game, files ending in .mgx, \
after the players of each game, grouped by team. It reads only the compressed header of each \
recording, never writes to one, and never replaces an existing file.")

# Where to report a fault: the manual page, the copyright file and the
# zip's read-me say it; the packages' contact is the same address.
set(MGXRENAME_BUG_REPORTS "mgxrename@localhost")
set(CPACK_PACKAGE_CONTACT "mgxrename developers <${MGXRENAME_BUG_REPORTS}>")

# The holder and years of the copyright, from LICENSE's own line
# ("Copyright (c) <years> <holder>"), and the licence's text after it.
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE mgxrename_license)
if(NOT mgxrename_license MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.*)$")
  message(FATAL_ERROR "LICENSE holds no line \"Copyright (c) <years> <holder>\" followed by the licence")
endif()
set(MGXRENAME_COPYRIGHT "${CMAKE_MATCH_1}")
# The licence as a paragraph of Debian's copyright file: each line indented
# by one space, an empty line written as " .".
string(STRIP "${CMAKE_MATCH_2}" license_terms)
string(REPLACE "\n\n" "\n.\n" license_terms "${license_terms}")
string(REPLACE "\n" "\n " MGXRENAME_LICENSE_PARAGRAPH " ${license_terms}")

if(WIN32)
  # The zip holds the executable, a short read-me and the licence with CR LF
  # line ends, side by side.
  configure_file(doc/README.txt.in README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(TARGETS mgxrename RUNTIME DESTINATION .)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt DESTINATION .)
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
  # The licence in Debian's form, where Debian keeps it
  # (/usr/share/doc/<package>/copyright), and as the project has it.
  configure_file(doc/copyright.in copyright @ONLY)
  install(FILES README.md CHANGELOG.md LICENSE doc/file-systems.md ${CMAKE_CURRENT_BINARY_DIR}/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_GENERATOR DEB TGZ)
endif()

set(CPACK_PACKAGE_NAME mgxrename)
set(CPACK_PACKAGE_VENDOR "mgxrename developers")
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
