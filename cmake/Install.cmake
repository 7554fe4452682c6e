# Installation and the Debian package.
#
#   cmake --install <build> [--prefix <dir>]    (default prefix /usr/local)
#   cd <build> && cpack -G DEB                    (installs under /usr)
#
# Layout under the prefix:
#   bin/skarvel, bin/chunkview
#   share/man/man1/skarvel.1.gz, share/man/man1/chunkview.1.gz
#   share/bash-completion/completions/skarvel, .../chunkview
#   share/doc/skarvel/README.md and share/doc/skarvel/examples/ (the example
#   object files, installed by examples/CMakeLists.txt)
include(GNUInstallDirs)

# The programs join the package as their targets appear.
foreach(tool skarvel chunkview)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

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
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${SKARVEL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies (the C and C++ runtime libraries) are read off the
# programs by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Only the binary package; the source tree is shipped by git.
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
