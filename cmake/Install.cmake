# What `cmake --install` puts in place besides the programs, and the Debian package
# that CPack builds from the same install rules. The programs' own install() lines
# stand next to their targets in the root CMakeLists.txt.
include(GNUInstallDirs)

set(MINVAULT_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/minvault)

# Installs a file compressed as Debian compresses documents, gzip -9n: the best
# compression and no name or time stamp inside, so each build packs the same bytes.
# It is compressed while it is installed, so the file installed is always the
# source's as it stands, whichever targets were built.
function(minvault_install_gzipped source destination name)
  install(CODE "
    set(minvault_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}\")
    file(MAKE_DIRECTORY \"\${minvault_dir}\")
    message(STATUS \"Installing: \${minvault_dir}/${name}\")
    execute_process(COMMAND gzip -9n -c \"${source}\" OUTPUT_FILE \"\${minvault_dir}/${name}\"
                    RESULT_VARIABLE minvault_gzip_failed)
    if(minvault_gzip_failed)
      message(FATAL_ERROR \"gzip -9n ${source} failed: \${minvault_gzip_failed}\")
    endif()
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${minvault_dir}/${name}\")")
endfunction()

# Manual pages of the four programs, compressed.
foreach(page minvault mvedit mvbank mvconsole)
  minvault_install_gzipped(${CMAKE_CURRENT_SOURCE_DIR}/docs/man/${page}.1 ${CMAKE_INSTALL_MANDIR}/man1 ${page}.1.gz)
endforeach()

# A ready sample setup the sysop copies into the door's directory: the configuration,
# the menu and a drop file of each common kind for it.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/sample/minvault.cfg ${CMAKE_CURRENT_SOURCE_DIR}/sample/timebank.ans
              ${CMAKE_CURRENT_SOURCE_DIR}/sample/DOOR.SYS ${CMAKE_CURRENT_SOURCE_DIR}/sample/DOOR32.SYS
              ${CMAKE_CURRENT_SOURCE_DIR}/sample/CHAIN.TXT
        DESTINATION ${MINVAULT_DOC_DIR}/examples)
# The wrapper that starts the door for a BBS that keeps no doors.tmp (see the guide).
install(PROGRAMS ${CMAKE_CURRENT_SOURCE_DIR}/docs/examples/minvault-door.sh DESTINATION ${MINVAULT_DOC_DIR}/examples)
# The scripts that apply the door's result file on hosts that read no time back.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/docs/examples/synchronet/minvault-time.js
        DESTINATION ${MINVAULT_DOC_DIR}/examples/synchronet)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/docs/examples/mystic/minvault.mps
        DESTINATION ${MINVAULT_DOC_DIR}/examples/mystic)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_SOURCE_DIR}/docs/bbs-guide.md
              ${CMAKE_CURRENT_SOURCE_DIR}/docs/QUICKSTART.md
        DESTINATION ${MINVAULT_DOC_DIR})
# The licence in Debian's machine-readable form, the changes, and the package's own
# changelog, under the names Debian gives them.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${MINVAULT_DOC_DIR})
minvault_install_gzipped(${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md ${MINVAULT_DOC_DIR} changelog.gz)

# The Debian package: `cpack -G DEB` in the build directory.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME minvault)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Minvault team")
if(NOT CPACK_PACKAGE_CONTACT)
  set(CPACK_PACKAGE_CONTACT "Minvault team <minvault@localhost>")  # -DCPACK_PACKAGE_CONTACT=... for a real release
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "time bank door for bulletin board systems, and its bank editor")
set(CPACK_PACKAGE_DESCRIPTION
    "A door program a BBS runs for an online caller: the caller deposits unused minutes\n"
    "of today's online time into a personal account and takes them out on a later\n"
    "call. Balances live in minvault.dat, shared by every node under byte-range locks.\n"
    "The package also holds mvedit, the sysop's full-screen bank editor, mvbank, which\n"
    "checks and lists the bank from the shell, and mvconsole, the sysop's screen of a\n"
    "door that runs without a terminal.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The runtime libraries the programs link against (ncursesw, tinfo, libtelnet, and
# the C and C++ libraries): found with their versions by dpkg-shlibdeps where it is
# installed, else listed by name.
find_program(MINVAULT_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(MINVAULT_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libncursesw6, libtinfo6, libtelnet2")
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "man-db")
set(CPACK_STRIP_FILES ON)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian @ONLY)
minvault_install_gzipped(${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian ${MINVAULT_DOC_DIR} changelog.Debian.gz)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
