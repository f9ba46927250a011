# Threads, the thread cache, timers and the synchronisation objects (critical sections, events, semaphores,
# spin and read-write locks).
list(APPEND DB_LIB_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/critical_section.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read_write_lock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/semaphore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spin_lock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timer.cpp
)
