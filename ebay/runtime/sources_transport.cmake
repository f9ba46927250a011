set(EBAY_TRANSPORT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/transport_placeholder.cpp
)
# Extra libraries of the transport (libcurl, zlib) and of its tests (OpenSSL for the TLS test server).
set(EBAY_TRANSPORT_LIBS)
set(EBAY_RUNTIME_TEST_LIBS)
