# English is the language of the source texts: its file holds only the plural forms of counted
# texts ("Saved 1 play", "Saved 2 plays"), built in beside the translations. update_translations
# brings it up to date with them.
set(ORVO_SOURCE_PLURALS_TS ${CMAKE_CURRENT_SOURCE_DIR}/l10n/orvo_rozedoz_en.ts)
qt_add_translation(_source_plurals_qm ${ORVO_SOURCE_PLURALS_TS})
qt_add_resources(orvo_rozedoz_lib orvo_rozedoz_source_plurals PREFIX /i18n
                 BASE ${CMAKE_CURRENT_BINARY_DIR} FILES ${_source_plurals_qm})
# The project file that the lupdate target writes from the library's sources before it runs.
set(ORVO_LUPDATE_PROJECT ${CMAKE_CURRENT_BINARY_DIR}/.lupdate/orvo_rozedoz_lib_project)
add_custom_target(orvo_rozedoz_lib_lupdate_plurals
  COMMAND Qt6::lupdate -project ${ORVO_LUPDATE_PROJECT}.json -pluralonly -locations none
          -no-obsolete -ts ${ORVO_SOURCE_PLURALS_TS}
  VERBATIM)
add_dependencies(orvo_rozedoz_lib_lupdate_plurals orvo_rozedoz_lib_lupdate)
add_dependencies(update_translations orvo_rozedoz_lib_lupdate_plurals)
