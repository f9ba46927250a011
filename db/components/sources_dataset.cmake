# The dataset over the engine cursor: its base class, record buffers, navigation, fields, editing (the filter,
# locate and key-buffer files are in sources_filters.cmake, the event forwarders in sources_definitions.cmake).
list(APPEND DB_COMPONENTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/base_dataset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_open.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_buffers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_navigation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_fields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_editing.cpp)
