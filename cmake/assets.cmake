# The program's pictures. QML reads them from the resources as qrc:/assets/icons/<name>; the tray
# reads its picture as a file, so a copy of the folder stands beside the executables
# (<build>/bin/assets/icons/<name>).
set(ORVO_ASSET_FILES
  assets/icons/radio_orvo_logo.svg
  assets/icons/radio_orvo_logo_black.svg
  assets/icons/tray_icon.png
)

function(orvo_add_assets target)
  set(sources "")
  set(copies "")
  foreach(file IN LISTS ORVO_ASSET_FILES)
    list(APPEND sources "${CMAKE_SOURCE_DIR}/${file}")
    set(copy "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${file}")
    add_custom_command(OUTPUT "${copy}"
      COMMAND ${CMAKE_COMMAND} -E copy_if_different "${CMAKE_SOURCE_DIR}/${file}" "${copy}"
      DEPENDS "${CMAKE_SOURCE_DIR}/${file}" VERBATIM)
    list(APPEND copies "${copy}")
  endforeach()
  qt_add_resources(${target} orvo_assets PREFIX "/" BASE "${CMAKE_SOURCE_DIR}" FILES ${sources})
  add_custom_target(orvo_asset_files DEPENDS ${copies})
  add_dependencies(${target} orvo_asset_files)
endfunction()
