# The field and index definitions a table is created and altered from.
list(APPEND DB_COMPONENTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/field_defs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/index_defs.cpp)
