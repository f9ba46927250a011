# Text routines: locale comparison, collation table and closed prefixes, locale string lists, strings, neutral
# value texts, the pattern matchers, SQL wording, value conversions, the value texts of imports and exports and the
# import tokenizer.
list(APPEND DB_LIB_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/collation_prefix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/collation_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import_parser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import_texts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/locale_compare.cpp
  ${CMAKE_CURRENT_LIST_DIR}/locale_strings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/neutral_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sql_wording.cpp
  ${CMAKE_CURRENT_LIST_DIR}/string_routines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_kernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/value_conversion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wildcard.cpp
)
