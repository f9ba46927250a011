# The table component: its open path, structure (create, alter, indexes), maintenance and table information.
list(APPEND DB_COMPONENTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_definition_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_definitions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_maintenance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_provider.cpp)
