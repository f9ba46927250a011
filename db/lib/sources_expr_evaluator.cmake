# The expression evaluator: the walk and the operators, assignment with conversion, the function groups, the
# calls into the cursors and the SQL engine, and custom functions.
list(APPEND DB_LIB_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/expr_eval_cast.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_eval_choice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_eval_custom.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_eval_date.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_eval_numeric.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_eval_service_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_eval_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_evaluator.cpp
)
