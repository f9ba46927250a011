# The query's parameters, the SQL parameter scanner and the conversions to and from the engine parameter format.
list(APPEND DB_COMPONENTS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/param_definitions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/param_values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/params.cpp
  ${CMAKE_CURRENT_LIST_DIR}/params_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sql_param_scanner.cpp
)
