# What `cmake --install` puts where a Linux system keeps it:
#   <prefix>/lib/talvenor/          the program, its libraries, its resources and
#                                   its read-only settings (config/config.ini),
#                                   found by a relative RUNPATH ($ORIGIN)
#   <prefix>/bin/talvenor           the command (a link to the program)
#   <prefix>/share/applications/    the desktop entry, handler of talvenor:// links
#   <prefix>/share/icons/hicolor/   the icon at each size and as SVG
#   <prefix>/share/metainfo/        the AppStream metainfo
#   <prefix>/share/man/man1/        the manual page
# The program writes nothing there: what it writes goes to the user's XDG
# folders. Nothing installed names the build tree.
include(GNUInstallDirs)
set(TALVENOR_INSTALL_DIR "lib/talvenor" CACHE STRING "The program's own folder below the prefix")

if(NOT TARGET Talvenor)
  return()
endif()

set(TALVENOR_INSTALLED_TARGETS Talvenor Ostrel Quibrel Drastelle Saldenna Vorlatic winbase winui
                               winui_display winmedia)
# Libraries are read, not run: no execute bit (the program's own stays).
install(TARGETS ${TALVENOR_INSTALLED_TARGETS}
        RUNTIME DESTINATION ${TALVENOR_INSTALL_DIR}
        LIBRARY DESTINATION ${TALVENOR_INSTALL_DIR}
                PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The resources the build lays beside the program (the drawn artwork, the
# skins, the board's cursors).
foreach(folder color emoji face res skins)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/${folder} DESTINATION ${TALVENOR_INSTALL_DIR})
endforeach()

# The settings as shipped (not the build's copy, which names the stand-in
# service), marked as updated by the system's package manager.
file(READ ${CMAKE_SOURCE_DIR}/host/config/config.ini installed_config)
string(REGEX REPLACE "\nUpdates=[^\n]*" "\nUpdates=system" installed_config "${installed_config}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/install/config.ini CONTENT "${installed_config}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/host/config/config.ini)
install(FILES ${CMAKE_BINARY_DIR}/install/config.ini DESTINATION ${TALVENOR_INSTALL_DIR}/config)

# The command: a relative link, so the tree can be moved whole.
file(RELATIVE_PATH talvenor_link /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${TALVENOR_INSTALL_DIR}/Talvenor)
install(CODE "
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(MAKE_DIRECTORY \"\${bin}\")
  message(STATUS \"Installing: \${bin}/talvenor -> ${talvenor_link}\")
  file(CREATE_LINK \"${talvenor_link}\" \"\${bin}/talvenor\" SYMBOLIC)
")

# The desktop entry runs the command found on the PATH.
set(PROGRAM talvenor)
configure_file(${CMAKE_SOURCE_DIR}/packaging/talvenor.desktop.in ${CMAKE_BINARY_DIR}/install/talvenor.desktop
               @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/install/talvenor.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The icon: the SVG itself and drawn at the usual hicolor sizes.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(TALVENOR_ICON_SIZES 16 24 32 48 64 128 256)
set(icon_pngs "")
foreach(size ${TALVENOR_ICON_SIZES})
  set(png ${CMAKE_BINARY_DIR}/install/icons/${size}x${size}/apps/talvenor.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/install/icons/${size}x${size}/apps
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${CMAKE_SOURCE_DIR}/packaging/talvenor.svg
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/talvenor.svg
    COMMENT "Drawing the ${size}x${size} icon"
    VERBATIM)
  list(APPEND icon_pngs ${png})
endforeach()
add_custom_target(talvenor_icons ALL DEPENDS ${icon_pngs})
install(DIRECTORY ${CMAKE_BINARY_DIR}/install/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/talvenor.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

install(FILES ${CMAKE_SOURCE_DIR}/packaging/org.talvenor.talvenor.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(VERSION ${PROJECT_VERSION})
configure_file(${CMAKE_SOURCE_DIR}/packaging/talvenor.1 ${CMAKE_BINARY_DIR}/install/talvenor.1 @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/install/talvenor.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
