# The table component: its open path, structure (field and index definitions, create, alter, indexes),
# maintenance, table information, provider support, keys, ranges and master-detail link.
list(APPEND DB_COMPONENTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/field_defs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/index_defs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_definition_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_definitions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_maintenance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_master_detail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_provider.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_ranges.cpp
)
