# The dataset's filters, Locate and Lookup, and its index fields, key buffers and ranges.
list(APPEND DB_COMPONENTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/dataset_filters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_locate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_keys.cpp)
