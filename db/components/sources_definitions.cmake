# The field and index definitions a table is created and altered from, and the forwarders (with the scope that
# installs them on the cursor) that carry a long operation's progress to the dataset's events.
list(APPEND DB_COMPONENTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/dataset_event_scope.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dataset_events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/field_defs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/index_defs.cpp)
