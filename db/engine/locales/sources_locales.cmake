# The engine's locales: the list of locales with their names, the character maps that fill range keys, and the
# number, date and time formats of a locale.
list(APPEND DB_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/locale.cpp
  ${CMAKE_CURRENT_LIST_DIR}/locale_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/locale_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/locales.cpp
)
