# Link needs of the program's code beyond the libraries and the platform.
# The update package is a zip archive.
pkg_check_modules(HOST_MINIZIP REQUIRED IMPORTED_TARGET minizip)
target_link_libraries(talvenor_host PUBLIC PkgConfig::HOST_MINIZIP)
