# The server program dbserver (server_program.h): a thin main over the run. Its test starts it as a process and
# learns where it is from ORVELLE_DBSERVER; the test program exists only once the folder's tests are added, so that
# step waits for the end of the folder.
add_executable(dbserver ${CMAKE_CURRENT_LIST_DIR}/dbserver_main.cpp)
target_include_directories(dbserver PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(dbserver PRIVATE orvelle_db_server)

# The test programs that start it as a process.
function(orvelle_dbserver_test_needs_program)
  foreach(test db.server.dbserver_program db.server.python_client db.server.database_requests)
    orvelle_test_program(${test} program)
    if(program)
      target_compile_definitions(${program} PRIVATE ORVELLE_DBSERVER="$<TARGET_FILE:dbserver>")
      add_dependencies(${program} dbserver)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL orvelle_dbserver_test_needs_program)
