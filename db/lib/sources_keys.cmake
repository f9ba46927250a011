# Order-preserving key bytes, dates, neutral value texts, numbers, rounding and BCD.
list(APPEND DB_LIB_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/date_routines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_encoding.cpp
)
