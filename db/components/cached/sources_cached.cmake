# Transfers of the dataset and the table (delimited text, table streams), cached updates and update objects.
list(APPEND DB_COMPONENTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/cached_updates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_transfers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_cached_updates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/table_transfers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_object.cpp
)
