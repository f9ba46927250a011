# The dataset over the engine cursor: its base class, record buffers, navigation, fields, editing, filters, Locate
# and Lookup, key buffers and ranges, the event forwarders with the scope that installs them on the cursor, the
# database-bound dataset with its provider support and the BLOB stream every dataset hands out.
list(APPEND DB_COMPONENTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/base_dataset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blob_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_buffers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_editing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_event_scope.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_fields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_filters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_locate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_navigation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_open.cpp
  ${CMAKE_CURRENT_LIST_DIR}/db_dataset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/db_dataset_provider.cpp
)
