set(EBAY_TRADING_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/custom_ebay_trading.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ebay_trading.cpp
  ${CMAKE_CURRENT_LIST_DIR}/notification_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture_upload_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture_upload_types.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trading_request_text.cpp
)
