# Text routines: locale comparison and collation table, strings, paths and the pattern matchers.
list(APPEND DB_LIB_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/collation_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/locale_compare.cpp
)
