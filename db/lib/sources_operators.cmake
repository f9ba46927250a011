# Operators of the expression language on values, typed access to node values, and the clamped conversion of
# constants into a column's type.
list(APPEND DB_LIB_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/clamped_conversion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_operators.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expr_value_access.cpp
)
