# Link needs of the program's subsystems, one block each.

# UI toolkit: the skin configuration is read with pugixml.
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
target_link_libraries(talvenor_host PUBLIC PkgConfig::PUGIXML)
