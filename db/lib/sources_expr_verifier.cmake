# The type verifier of the expression language.
list(APPEND DB_LIB_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/expr_verifier.cpp
)
