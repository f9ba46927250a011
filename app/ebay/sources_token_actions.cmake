# The token actions of the page "eBay-Einstellungen" on the eBay module.
list(APPEND APP_SOURCES ${CMAKE_CURRENT_LIST_DIR}/token_actions_ebay.cpp)
