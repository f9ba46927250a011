# Order-preserving key bytes, dates, neutral value texts, locale string lists, numbers, rounding and BCD.
list(APPEND DB_LIB_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/bcd_routines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/date_routines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_encoding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/locale_strings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/neutral_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/numeric_conversion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rounding.cpp
)
