# Text routines: locale comparison and collation table, strings, paths and the pattern matchers.
list(APPEND DB_LIB_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/collation_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_mask.cpp
  ${CMAKE_CURRENT_LIST_DIR}/locale_compare.cpp
  ${CMAKE_CURRENT_LIST_DIR}/path_routines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sql_wording.cpp
  ${CMAKE_CURRENT_LIST_DIR}/string_routines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_kernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wildcard.cpp
)
