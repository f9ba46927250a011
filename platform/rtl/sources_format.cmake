set(RTL_FORMAT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/format_placeholder.cpp
)
