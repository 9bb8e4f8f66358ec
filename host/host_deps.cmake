# Link needs of the program's subsystems, one block each.

# The update package is a zip archive.
pkg_check_modules(HOST_MINIZIP REQUIRED IMPORTED_TARGET minizip)
target_link_libraries(talvenor_host PUBLIC PkgConfig::HOST_MINIZIP)

# UI toolkit: the skin configuration is read with pugixml.
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
target_link_libraries(talvenor_host PUBLIC PkgConfig::PUGIXML)

# Audio volume: the program links the shipped media library; a test binary
# that sets TALVENOR_MEDIA_TESTING gets its variant with the test control.
target_link_libraries(
  talvenor_host PUBLIC $<IF:$<BOOL:$<TARGET_PROPERTY:TALVENOR_MEDIA_TESTING>>,winmedia_testing,winmedia>)
