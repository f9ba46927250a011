# The request handlers of the main port by family, and the blocks of values their replies share.
list(APPEND DB_SERVER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/cursor_blocks.cpp
)
