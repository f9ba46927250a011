# The dataset over the engine cursor: its base class, record buffers, navigation, fields, editing; and, until its
# own list takes it over, the event file of the same class (the filter, locate and key-buffer files are in
# sources_filters.cmake).
list(APPEND DB_COMPONENTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/base_dataset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_open.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_buffers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_navigation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_fields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_editing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_events.cpp)
