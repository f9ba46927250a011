# The evaluation of an expression text over one row of typed values (the expression tool's routine).
list(APPEND DB_LIB_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/expr_row_evaluation.cpp
)
