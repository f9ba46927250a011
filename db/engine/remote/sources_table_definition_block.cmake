# The create and alter values and the table definition items both ends of the remote exchange read and write.
list(APPEND DB_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/table_definition_block.cpp
)
