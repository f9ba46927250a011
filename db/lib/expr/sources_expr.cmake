# The expression language: custom function definition records, expression tokens and trees, the engine parameter
# format, the lexer and parser, the pack format of trees and its validator, the type verifier and the rewriting of
# trees for index use.
list(APPEND DB_LIB_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/engine_params.cpp
  ${CMAKE_CURRENT_LIST_DIR}/error_context_holder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_errors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_functions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_lexer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_pack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_parser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_rewrite.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_token.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_tree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_validate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_verifier.cpp
  ${CMAKE_CURRENT_LIST_DIR}/function_definition.cpp
)
