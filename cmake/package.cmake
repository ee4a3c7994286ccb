# The Debian package and a .tar.gz of the same tree, for the package preset:
# the programs in /usr/bin, the manual pages compressed, and the copyright and
# changelog files that Debian's policy asks for.
find_program(GZIP gzip REQUIRED)

# The hardening that Debian's own builds get: checked buffer functions, and
# relocations made read-only at start-up.
foreach(target pbm2pntg pbm2pntg_core bitloom mac-disk hfs)
  target_compile_definitions(${target} PRIVATE _FORTIFY_SOURCE=2)
endforeach()
target_link_options(pbm2pntg PRIVATE -Wl,-z,relro,-z,now)
target_link_options(mac-disk PRIVATE -Wl,-z,relro,-z,now)

set(package_docs ${CMAKE_BINARY_DIR}/package-docs)
configure_file(${PROJECT_SOURCE_DIR}/cmake/changelog.in ${package_docs}/changelog @ONLY)
add_custom_command(
  OUTPUT ${package_docs}/pbm2pntg.1.gz ${package_docs}/mac-disk.1.gz ${package_docs}/changelog.gz
  COMMAND ${GZIP} -9n -c ${PROJECT_SOURCE_DIR}/doc/pbm2pntg.1 > ${package_docs}/pbm2pntg.1.gz
  COMMAND ${GZIP} -9n -c ${PROJECT_SOURCE_DIR}/doc/mac-disk.1 > ${package_docs}/mac-disk.1.gz
  COMMAND ${GZIP} -9n -c ${package_docs}/changelog > ${package_docs}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/doc/pbm2pntg.1 ${PROJECT_SOURCE_DIR}/doc/mac-disk.1
          ${package_docs}/changelog
  VERBATIM)
add_custom_target(package_docs ALL DEPENDS ${package_docs}/pbm2pntg.1.gz
                                           ${package_docs}/mac-disk.1.gz ${package_docs}/changelog.gz)

file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
file(WRITE ${package_docs}/copyright
     "pbm2pntg\n\nUpstream: the pbm2pntg developers\n\n${license}")

install(FILES ${package_docs}/pbm2pntg.1.gz ${package_docs}/mac-disk.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${package_docs}/copyright ${package_docs}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_NAME pbm2pntg)
set(CPACK_PACKAGE_VENDOR "the pbm2pntg developers")
set(CPACK_PACKAGE_CONTACT "The pbm2pntg developers <developers@pbm2pntg.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert a PBM bitmap into a MacPaint document")
set(CPACK_PACKAGE_DESCRIPTION
    "pbm2pntg reads a black-and-white PBM bitmap, plain or raw, from a file or\n"
    "standard input and writes a MacPaint document to standard output: the\n"
    "chosen part of the image, at most 576 x 720 pixels, centred on the page.\n"
    "mac-disk puts MacPaint documents on HFS floppy disk images for classic\n"
    "Macintosh emulators, and wraps them in MacBinary II.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
