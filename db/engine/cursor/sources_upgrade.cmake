# Upgrade of tables of the old format versions 0 to 5: the old layouts, their value texts and the conversion.
list(APPEND DB_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/cursor_upgrade.cpp
  ${CMAKE_CURRENT_LIST_DIR}/old_formats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/old_value_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/upgrade_checks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/upgrade_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/upgrade_phases.cpp
)
