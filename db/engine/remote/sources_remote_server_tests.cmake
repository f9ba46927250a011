# The remote client's tests against the real server program: the folder's test program starts dbserver as a
# process (its path in ORVELLE_DBSERVER) through the server's test support, and drives it through the dataset
# components' session as well. Those come after the engine, so the link waits for the end of the tree.
function(orvelle_remote_tests_need_server)
  orvelle_test_program(db.engine.client_server program)
  if(program)
    target_link_libraries(${program} PRIVATE orvelle_db_server_testing orvelle_db_components_testing)
    target_compile_definitions(${program} PRIVATE ORVELLE_DBSERVER="$<TARGET_FILE:dbserver>")
    add_dependencies(${program} dbserver)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL orvelle_remote_tests_need_server)
