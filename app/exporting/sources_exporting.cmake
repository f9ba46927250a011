list(APPEND APP_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/dm_export.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export_step.cpp
)

if(ORVELLE_TESTS)
  # The program test starts the desktop layer's report helper and holds a database open meanwhile; its libraries
  # are added once the test target exists (the end of this folder's list file).
  function(orvelle_app_exporting_test_wiring)
    orvelle_test_program(app.export_programs program)
    if(program)
      target_link_libraries(${program} PRIVATE orvelle_desktop_testing orvelle_db_components_testing)
    endif()
  endfunction()
  cmake_language(DEFER CALL orvelle_app_exporting_test_wiring)
endif()
