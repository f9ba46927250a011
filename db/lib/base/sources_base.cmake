# Base objects, lists, handle tables, record-number bitmaps, the engine error, the shared value codes and
# buffers, and the engine root's services as the runtime library reaches them.
list(APPEND DB_LIB_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/bitmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_services.cpp
  ${CMAKE_CURRENT_LIST_DIR}/handle_objects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/object_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sparse_bitmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stack.cpp
)
