list(APPEND APP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/desktop_mail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frm_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_environment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read_and_export.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startup.cpp
)
