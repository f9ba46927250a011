# The record object and its one-record dataset over the engine's record buffer (trigger, error and cached-update
# events), and the callback objects the bridges keep on engine objects.
list(APPEND DB_COMPONENTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/callback_objects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_dataset.cpp)
