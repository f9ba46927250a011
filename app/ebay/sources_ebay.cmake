list(APPEND APP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/dm_api.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dm_api_protocol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dm_api_purchases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dm_api_sales.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dm_api_tokens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dm_api_values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/endpoint_url.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_fill.cpp
)
# The eBay module calls the Trading API through the runtime's components and the generated schema bindings.
list(APPEND APP_LIBS orvelle_ebay_trading orvelle_ebay_schema)
