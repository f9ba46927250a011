# The cipher and the compressor with their events, compressed file copies, and a session's password objects.
list(APPEND DB_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/cipher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compressed_copy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compression.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compression_streams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/password.cpp
)
find_package(ZLIB REQUIRED)
list(APPEND DB_ENGINE_LIBS ZLIB::ZLIB)
