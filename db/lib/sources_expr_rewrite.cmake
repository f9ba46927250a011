# The rewriting of expression trees for index use and the tree predicates and manipulations of the optimizer.
list(APPEND DB_LIB_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/expr_rewrite.cpp
)
