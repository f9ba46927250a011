set(RTL_TEXT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/exceptions.cpp
)
