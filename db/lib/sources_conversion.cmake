# Value conversions between the engine's data types, the value texts of imports and exports, and the import
# tokenizer.
list(APPEND DB_LIB_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/import_parser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import_texts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/value_conversion.cpp
)
