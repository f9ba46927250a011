# The query component (SQL scripts over the statement handle, live results, saving a result, transfers) and the
# SQL rows of the provider support.
list(APPEND DB_COMPONENTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/provider_update_statement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_execute.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query_transfers.cpp
)
