# Base objects, containers, locks, threads, timers, handle tables, bitmaps and the engine error.
list(APPEND DB_LIB_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/bitmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/critical_section.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engine_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event.cpp
  ${CMAKE_CURRENT_LIST_DIR}/handle_objects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/object_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/os_misc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read_write_lock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/semaphore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sparse_bitmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spin_lock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timer.cpp
)
