# Field and index definitions: their 768-byte records, sizes, key bytes and accepted texts, and the orders of the
# engine's sorted lists.
list(APPEND DB_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/field_definition_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/field_key.cpp
  ${CMAKE_CURRENT_LIST_DIR}/field_types.cpp
  ${CMAKE_CURRENT_LIST_DIR}/index_definition.cpp
  ${CMAKE_CURRENT_LIST_DIR}/list_orders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_text.cpp
)
