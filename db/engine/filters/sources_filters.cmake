# Filters: the filter object (one filter of a cursor and its record-number set).
list(APPEND DB_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/filter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filter_key_equalities.cpp
  ${CMAKE_CURRENT_LIST_DIR}/filter_text_search.cpp
)
