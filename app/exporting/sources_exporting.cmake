list(APPEND APP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/dm_export.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export_step.cpp
)
