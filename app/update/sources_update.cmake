list(APPEND APP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/update_check.cpp
)
# The description file comes through the eBay runtime's HTTPS transport and its expat parser.
list(APPEND APP_LIBS orvelle_ebay_transport orvelle_ebay_xml)
