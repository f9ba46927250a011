# The expression language: data type codes, custom function definitions, expression tokens and trees, the engine
# parameter format, the lexer and parser, and the pack format of trees.
list(APPEND DB_LIB_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/engine_params.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_errors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_token.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_tree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/function_definition.cpp
)
