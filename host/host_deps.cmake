# Link needs of the program's code beyond the libraries and the platform.
# The update package is a zip archive.
pkg_check_modules(HOST_MINIZIP REQUIRED IMPORTED_TARGET minizip)
target_link_libraries(talvenor_host PUBLIC PkgConfig::HOST_MINIZIP)
# Audio volume: the program links the shipped media library; a test binary
# that sets TALVENOR_MEDIA_TESTING gets its variant with the test control.
target_link_libraries(
  talvenor_host PUBLIC $<IF:$<BOOL:$<TARGET_PROPERTY:TALVENOR_MEDIA_TESTING>>,winmedia_testing,winmedia>)
