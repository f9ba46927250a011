# Upgrade of tables of the old format versions 0 to 5: the old layouts, their value texts and the conversion.
list(APPEND DB_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/cursor_upgrade.cpp
)
