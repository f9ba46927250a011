set(EBAY_CALLS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/call_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/call_engine_dumps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/call_engine_thread.cpp
)
