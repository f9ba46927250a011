# The dataset over the engine cursor: its base class, record buffers, navigation, fields, editing; and, until their
# own lists take them over, the filter, locate, key-buffer and event files of the same class.
list(APPEND DB_COMPONENTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/base_dataset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_open.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_buffers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_navigation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_fields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_editing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_filters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_locate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_events.cpp)
