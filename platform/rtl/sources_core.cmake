set(RTL_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/core_placeholder.cpp
)
