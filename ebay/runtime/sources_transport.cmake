set(EBAY_TRANSPORT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/error_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gzip_body.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_attempt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_transport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_settings.cpp
)
# Extra libraries of the transport (libcurl, zlib) and of its tests (OpenSSL for the TLS test server).
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
set(EBAY_TRANSPORT_LIBS CURL::libcurl ZLIB::ZLIB)
set(EBAY_RUNTIME_TEST_LIBS OpenSSL::SSL OpenSSL::Crypto)
