list(APPEND APP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/dm_export.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export_step.cpp
)

if(ORVELLE_TESTS)
  # The program the export tests start in place of a bookkeeping application (it reports its arguments and open
  # descriptors). Its path reaches the test through a definition set once the test target exists.
  add_executable(orvelle_app_report_start ${CMAKE_CURRENT_LIST_DIR}/tests/helper/report_start.cpp)
  function(orvelle_app_exporting_test_wiring)
    if(TARGET app_export_programs_test)
      add_dependencies(app_export_programs_test orvelle_app_report_start)
      target_compile_definitions(app_export_programs_test
        PRIVATE ORVELLE_REPORT_START="$<TARGET_FILE:orvelle_app_report_start>")
      target_link_libraries(app_export_programs_test PRIVATE orvelle_db_components_testing)
    endif()
  endfunction()
  cmake_language(DEFER CALL orvelle_app_exporting_test_wiring)
endif()
