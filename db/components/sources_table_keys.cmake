# The table component's keys, ranges and master-detail link.
list(APPEND DB_COMPONENTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/table_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_master_detail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_ranges.cpp)
