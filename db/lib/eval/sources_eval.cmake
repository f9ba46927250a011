# The expression evaluator: the walk and the operators on values, typed access to node values, assignment with
# conversion, the clamped conversion of constants, the function groups, the calls into the cursors and the SQL engine,
# custom functions and the evaluation of an expression over one row of typed values.
list(APPEND DB_LIB_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/clamped_conversion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_eval_cast.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_eval_choice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_eval_custom.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_eval_date.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_eval_numeric.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_eval_service_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_eval_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_evaluator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_operators.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_row_evaluation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_value_access.cpp
)
