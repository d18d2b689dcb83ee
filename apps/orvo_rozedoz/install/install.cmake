# What `cmake --install` puts under the prefix:
#   bin/orvo-rozedoz                                  the program
#   share/orvo-rozedoz/assets/icons/...               the pictures it reads from disk (found as
#                                                     ../share/orvo-rozedoz/assets from bin/)
#   share/applications/orvo-rozedoz.desktop           the menu entry
#   share/icons/hicolor/<N>x<N>/apps/orvo-rozedoz.png the icon at the usual sizes, and
#   share/icons/hicolor/scalable/apps/orvo-rozedoz.svg
#   share/metainfo/org.orvo.rozedoz.metainfo.xml      the software centres' description, named
#                                                     after its component id as AppStream wants
include(GNUInstallDirs)

set(ORVO_INSTALL_NAME orvo-rozedoz)      # the desktop entry's id and the icon's name
set(ORVO_COMPONENT_ID org.orvo.rozedoz)  # AppStream's id, reverse-DNS for a desktop application
set(ORVO_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(ORVO_SCREENSHOT_URL_BASE "${ORVO_SITE_ORIGIN}/rozedoz/screenshots" CACHE STRING
    "Where the screenshots named by the installed metainfo file are published")

install(TARGETS orvo-rozedoz RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The program looks for its pictures beside itself, then at this path seen from its own folder.
set(_assets_destination "${CMAKE_INSTALL_DATADIR}/${ORVO_INSTALL_NAME}/assets")
file(RELATIVE_PATH _assets_from_bindir "${CMAKE_INSTALL_FULL_BINDIR}"
     "${CMAKE_INSTALL_FULL_DATADIR}/${ORVO_INSTALL_NAME}/assets")
set_property(SOURCE base/asset_paths.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             ORVO_INSTALLED_ASSETS_FROM_BINDIR="${_assets_from_bindir}")
foreach(_asset IN LISTS ORVO_ASSET_FILES)
  get_filename_component(_asset_folder "${_asset}" DIRECTORY)
  string(REGEX REPLACE "^assets/?" "" _asset_folder "${_asset_folder}")
  install(FILES "${CMAKE_SOURCE_DIR}/${_asset}" DESTINATION "${_assets_destination}/${_asset_folder}")
endforeach()

install(FILES install/orvo-rozedoz.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The homepage and screenshot addresses come from the build's settings.
configure_file(install/${ORVO_COMPONENT_ID}.metainfo.xml.in
               "${CMAKE_CURRENT_BINARY_DIR}/${ORVO_COMPONENT_ID}.metainfo.xml" @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/${ORVO_COMPONENT_ID}.metainfo.xml"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon: drawn once as SVG, rendered to the fixed sizes by a small Qt program at build time.
set(_icon_source "${CMAKE_SOURCE_DIR}/assets/source/app_icon.svg")
set(_icon_folder "${CMAKE_BINARY_DIR}/icons/hicolor")
qt_add_executable(orvo_render_icons install/render_icons.cpp)
target_link_libraries(orvo_render_icons PRIVATE Qt6::Gui Qt6::Svg orvo_warnings)
set_target_properties(orvo_render_icons PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
set(_icon_files "")
foreach(_size IN LISTS ORVO_ICON_SIZES)
  list(APPEND _icon_files "${_icon_folder}/${_size}x${_size}/apps/${ORVO_INSTALL_NAME}.png")
endforeach()
add_custom_command(OUTPUT ${_icon_files}
  COMMAND orvo_render_icons "${_icon_source}" "${_icon_folder}" ${ORVO_INSTALL_NAME} ${ORVO_ICON_SIZES}
  DEPENDS orvo_render_icons "${_icon_source}"
  COMMENT "Rendering the program's icon at ${ORVO_ICON_SIZES} pixels" VERBATIM)
add_custom_target(orvo_icons ALL DEPENDS ${_icon_files})
foreach(_size IN LISTS ORVO_ICON_SIZES)
  install(FILES "${_icon_folder}/${_size}x${_size}/apps/${ORVO_INSTALL_NAME}.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps")
endforeach()
install(FILES "${_icon_source}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
        RENAME ${ORVO_INSTALL_NAME}.svg)
