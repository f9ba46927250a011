list(APPEND APP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/dm_database.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dm_database_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dm_database_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_caches.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_scripts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_fit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transaction_amounts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transaction_fields.cpp
)
