# The remote cursor's benchmark starts the server program as a process and measures sqlite in the same run; the load
# benchmark starts it too and runs the load driver's clients. Both start it through the tests' process core, and the
# load benchmark uses the tests' load driver: those support sources (which need no test library) are compiled into
# them, since the test support library exists only with the tests. The benchmark programs exist only once the
# folder's benchmarks are added, so this step waits for the end of the folder.
if(ORVELLE_BENCH)
  find_package(SQLite3 REQUIRED)
endif()
function(orvelle_server_benches_need)
  set(support ${PROJECT_SOURCE_DIR}/db/server/tests/support)
  foreach(target IN ITEMS db_server_remote_cursor_bench db_server_load_bench)
    if(TARGET ${target})
      target_compile_definitions(${target} PRIVATE ORVELLE_DBSERVER="$<TARGET_FILE:dbserver>")
      add_dependencies(${target} dbserver)
      target_sources(${target} PRIVATE ${support}/dbserver_child.cpp)
    endif()
  endforeach()
  if(TARGET db_server_remote_cursor_bench)
    target_link_libraries(db_server_remote_cursor_bench PRIVATE SQLite::SQLite3)
  endif()
  if(TARGET db_server_load_bench)
    target_sources(db_server_load_bench PRIVATE ${support}/load_driver.cpp ${support}/load_client.cpp
                   ${support}/load_admin.cpp ${support}/process_stats.cpp)
  endif()
endfunction()
cmake_language(DEFER CALL orvelle_server_benches_need)
