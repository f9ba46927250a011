# The remote cursor's benchmark starts the server program as a process and measures sqlite in the same run. The
# benchmark programs exist only once the folder's benchmarks are added, so this step waits for the end of the
# folder.
if(ORVELLE_BENCH)
  find_package(SQLite3 REQUIRED)
endif()
function(orvelle_remote_cursor_bench_needs)
  if(TARGET db_server_remote_cursor_bench)
    target_compile_definitions(db_server_remote_cursor_bench PRIVATE ORVELLE_DBSERVER="$<TARGET_FILE:dbserver>")
    add_dependencies(db_server_remote_cursor_bench dbserver)
    target_link_libraries(db_server_remote_cursor_bench PRIVATE SQLite::SQLite3)
  endif()
endfunction()
cmake_language(DEFER CALL orvelle_remote_cursor_bench_needs)
