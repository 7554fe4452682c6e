# Installation and the Debian package.
#
#   cmake --install <build> [--prefix <dir>] --strip   (default prefix /usr/local)
#   cd <build> && cpack -G DEB                           (installs under /usr)
#
# --strip takes the symbol tables out of the programs, as the package does.
#
# Layout under the prefix:
#   bin/skarvel, bin/chunkview
#   share/man/man1/skarvel.1.gz, share/man/man1/chunkview.1.gz
#   share/bash-completion/completions/skarvel, .../chunkview
#   share/doc/skarvel/README.md, share/doc/skarvel/copyright (the licence,
#   in Debian's machine-readable form) and share/doc/skarvel/examples/ (the
#   example object files, installed by examples/CMakeLists.txt)
include(GNUInstallDirs)

install(TARGETS skarvel chunkview RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages are installed compressed, as Debian keeps them. gzip -n
# leaves out the name and time stamp, so the same page gives the same bytes.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(MANPAGES skarvel.1 chunkview.1)
set(MANPAGE_OUTPUTS)
foreach(page IN LISTS MANPAGES)
  set(source ${PROJECT_SOURCE_DIR}/man/${page})
  set(compressed ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${source} > ${compressed}
    DEPENDS ${source}
    COMMENT "Compressing manual page ${page}")
  list(APPEND MANPAGE_OUTPUTS ${compressed})
endforeach()
add_custom_target(manpages ALL DEPENDS ${MANPAGE_OUTPUTS})
install(FILES ${MANPAGE_OUTPUTS} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# bash-completion loads a command's completion from a file named after it.
install(FILES ${PROJECT_SOURCE_DIR}/completion/skarvel ${PROJECT_SOURCE_DIR}/completion/chunkview
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The copyright file, as Debian keeps it (/usr/share/doc/<package>/copyright)
# in the machine-readable format
# (https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/):
# one paragraph for every file of the project, and the licence's text taken
# from LICENSE, indented by one blank, an empty line written as " .". The
# MIT licence is called "Expat" there, its name in Debian's list.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE SKARVEL_LICENSE)
if(NOT SKARVEL_LICENSE MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
  message(FATAL_ERROR "LICENSE: no line \"Copyright (c) <holders>\" before the licence text")
endif()
set(SKARVEL_COPYRIGHT_HOLDERS "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" SKARVEL_LICENSE_TEXT)
string(REPLACE "\n\n" "\n.\n" SKARVEL_LICENSE_TEXT "${SKARVEL_LICENSE_TEXT}")
string(REPLACE "\n" "\n " SKARVEL_LICENSE_TEXT " ${SKARVEL_LICENSE_TEXT}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/copyright CONTENT "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${SKARVEL_COPYRIGHT_HOLDERS}
License: Expat

License: Expat
${SKARVEL_LICENSE_TEXT}
" @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: `cpack -G DEB` in the build directory writes
# skarvel_<version>-<release>_<arch>.deb there.
set(SKARVEL_PACKAGE_MAINTAINER "skarvel developers <skarvel@example.org>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME skarvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${SKARVEL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "disassembler and chunk viewer for compiled ACS scripts")
set(CPACK_PACKAGE_DESCRIPTION "\
Two console tools for people who build and debug Hexen and ZDoom mods:
they look inside compiled ACS script object files, the byte-code modules
that an ACS compiler such as ACC produces.
skarvel writes a pseudo-source listing of every function and script of an
object file; chunkview lists the chunks of an object file and dumps each
chunk kind: tables, code and string tables.
Neither tool runs scripts or writes object files.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${SKARVEL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies (the C and C++ runtime libraries) are read off the
# programs by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libarchive is loaded only when a tool meets a ZIP or 7z archive, so it is
# not among the libraries dpkg-shlibdeps reads off the programs: its
# package (libarchive.so.13 is in libarchive13) is named here.
string(REGEX REPLACE "^(lib.*)\\.so\\.([0-9]+)$" "\\1\\2" SKARVEL_LIBARCHIVE_PACKAGE "${LIBARCHIVE_SONAME}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${SKARVEL_LIBARCHIVE_PACKAGE}")
# Only the binary package; the source tree is shipped by git.
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
