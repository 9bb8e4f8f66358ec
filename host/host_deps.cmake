# Link needs of the program's subsystems, one block each.

# The update package is a zip archive.
pkg_check_modules(HOST_MINIZIP REQUIRED IMPORTED_TARGET minizip)
target_link_libraries(talvenor_host PUBLIC PkgConfig::HOST_MINIZIP)

# UI toolkit: the skin configuration is read with pugixml.
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
target_link_libraries(talvenor_ui PUBLIC PkgConfig::PUGIXML)

# Program shell: the update package's digest is checked with libsodium; the
# settings file is copied beside the program.
pkg_check_modules(HOST_SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(talvenor_host PUBLIC PkgConfig::HOST_SODIUM)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/config/config.ini ${CMAKE_BINARY_DIR}/bin/config/config.ini
               COPYONLY)

# Audio volume: the program links the shipped media library; a test binary
# that sets TALVENOR_MEDIA_TESTING gets its variant with the test control.
target_link_libraries(
  talvenor_host PUBLIC $<IF:$<BOOL:$<TARGET_PROPERTY:TALVENOR_MEDIA_TESTING>>,winmedia_testing,winmedia>)
# The rich edit's module is built in; a load by full path needs its file.
file(TOUCH ${CMAKE_BINARY_DIR}/bin/RICHED20.dll)

# UI toolkit: the QR-code static encodes with libqrencode.
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
target_link_libraries(talvenor_ui PUBLIC PkgConfig::QRENCODE)
