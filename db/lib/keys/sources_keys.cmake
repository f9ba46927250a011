# Order-preserving key bytes, dates, numbers, rounding and BCD.
list(APPEND DB_LIB_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/bcd_routines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/date_routines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_encoding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/numeric_conversion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rounding.cpp
)
