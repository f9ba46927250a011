# The database-bound dataset (session and database binding, database-use flags, provider support) and the BLOB
# stream every dataset of the components hands out.
list(APPEND DB_COMPONENTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/blob_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/db_dataset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/db_dataset_provider.cpp)
