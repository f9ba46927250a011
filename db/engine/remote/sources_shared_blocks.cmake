# The blocks many requests and replies of the remote exchange share, and the table of version gates.
list(APPEND DB_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/parameter_block_sets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shared_blocks.cpp
)
