# Helpers shared by every folder's CMakeLists.txt.

# orvelle_include_source_lists(<glob patterns...>)
#
# Includes, in name order, every source list file (sources_<part>.cmake) that the patterns match; each appends its
# files to a list variable of the calling folder, so a library grows by adding list files. A macro, so that the
# lists land in the caller's scope.
macro(orvelle_include_source_lists)
  file(GLOB orvelle_source_lists CONFIGURE_DEPENDS ${ARGN})
  list(SORT orvelle_source_lists)
  foreach(orvelle_source_list IN LISTS orvelle_source_lists)
    include(${orvelle_source_list})
  endforeach()
endmacro()

# Tests that run for a minute or more under the sanitizers. CTest starts them first (COST): a fresh build folder has
# no timings of earlier runs, and a long test started last would set the suite's wall time alone.
set(ORVELLE_LONG_TESTS
    db.engine.record_workload db.engine.btree_churn db.engine.table_crash db.engine.transactions
    db.engine.backup_restore db.lib.sparse_bitmap db.engine.record_undo db.lib.expr_token db.lib.expr_differential
    db.engine.import_export db.engine.filter_differential db.engine.filter_sqlite db.sql.auto_transaction)

# orvelle_test_code_options(<target>)
#
# Compile options of the tests' own code (test programs and the support libraries whose precompiled header they
# reuse, which must be compiled alike). Under the sanitizers it leaves out two of UndefinedBehaviorSanitizer's
# checks there: the null-pointer check on every member access and the dynamic-type check on every call through a
# class with virtual functions make up nearly half of compiling a test file (the macros of GoogleTest expand into
# many such accesses), while a null dereference in a test still stops it with AddressSanitizer's report. The
# libraries under test keep every check.
function(orvelle_test_code_options target)
  if(ORVELLE_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=null,vptr)
  endif()
endfunction()

# orvelle_add_tests(<dotted-prefix> LIBS <targets...> [SOURCES <extra sources...>] [DIR <folder>] [ENV <NAME=value...>]
#                   [PCH_FROM <target>] [PROGRAM <variable>])
#
# Builds one test program of all tests/<name>_test.cpp of the calling folder and registers each file with CTest as
# <dotted-prefix>.<name>, e.g. platform.rtl.format for platform/rtl/tests/format_test.cpp: CTest starts the program
# with --orvelle_test_file=<name>_test.cpp, and it runs that file's tests only (platform/testing/test_main.cpp).
# One program per folder parses the headers its files share, and compiles the code they share, once per batch of
# files where the build compiles in batches (ORVELLE_UNITY_BUILD), and links once.
# Test programs run with their folder's tests/ directory as working directory and ORVELLE_TEST_DATA set to it.
# Each links orvelle_testing (platform/testing: temporary folders, python3 as a reference) with the test programs'
# main function (a program whose checks could not run here is reported to CTest as skipped) and reuses its precompiled
# header (GoogleTest and common standard headers, included ahead of the test's own source).
# DIR names another folder of test programs (default tests), for tests that need other libraries. ENV adds
# variables (NAME=value) to each test's environment. PCH_FROM names another target whose precompiled header the
# programs reuse (for tests compiled with other options, such as Qt's position-independent code). PROGRAM names a
# variable that receives the program's target; orvelle_test_program finds it by a test's CTest name.
# The files of one folder share a program, so their names at namespace scope must differ unless they are in an
# anonymous namespace, and a test suite's name must belong to one fixture class.
function(orvelle_add_tests prefix)
  if(NOT ORVELLE_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DIR;PCH_FROM;PROGRAM" "LIBS;SOURCES;ENV" ${ARGN})
  if(NOT ARG_PCH_FROM)
    set(ARG_PCH_FROM orvelle_testing)
  endif()
  if(NOT ARG_DIR)
    set(ARG_DIR tests)
  endif()
  set(test_dir ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR})
  # DIR . (the calling folder itself) names the program after that folder, as DIR tests does for its parent.
  cmake_path(NORMAL_PATH test_dir)
  string(REGEX REPLACE "/+$" "" test_dir "${test_dir}")
  file(GLOB test_files CONFIGURE_DEPENDS ${test_dir}/*_test.cpp)
  if(NOT test_files)
    return()
  endif()
  list(SORT test_files)
  # The program is named after its folder: db/engine/cursor/tests gives db_engine_cursor_tests.
  cmake_path(RELATIVE_PATH test_dir BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative_dir)
  string(REGEX REPLACE "[^A-Za-z0-9]" "_" target ${relative_dir})
  add_executable(${target} ${test_files} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} orvelle_testing orvelle_testing_main GTest::gtest GTest::gmock
                        Threads::Threads)
  target_include_directories(${target} PRIVATE ${test_dir})
  target_precompile_headers(${target} REUSE_FROM ${ARG_PCH_FROM})
  orvelle_test_code_options(${target})
  if(ORVELLE_UNITY_BUILD)
    # A batch whose files clash compiles file by file (cmake/unity_compile), as the libraries' batches do.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ORVELLE_TEST_BATCH_SIZE}
                          CXX_COMPILER_LAUNCHER "${PROJECT_SOURCE_DIR}/cmake/unity_compile;${CMAKE_CXX_COMPILER_LAUNCHER}")
  endif()
  if(ARG_PROGRAM)
    set(${ARG_PROGRAM} ${target} PARENT_SCOPE)
  endif()
  set(environment "ORVELLE_TEST_DATA=${test_dir}" "ORVELLE_SOURCE_DIR=${PROJECT_SOURCE_DIR}" ${ARG_ENV})
  foreach(test_file IN LISTS test_files)
    get_filename_component(file_name ${test_file} NAME)
    get_filename_component(base ${test_file} NAME_WE)
    string(REGEX REPLACE "_test$" "" name ${base})
    set(test ${prefix}.${name})
    add_test(NAME ${test} COMMAND ${target} --orvelle_test_file=${file_name} WORKING_DIRECTORY ${test_dir})
    set_property(GLOBAL PROPERTY orvelle_test_program_${test} ${target})
    # A program with skipped tests and no failure exits 77 (platform/testing/skipped_exit_code.h): CTest reports it
    # as skipped, never as passed.
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 600 SKIP_RETURN_CODE 77)
    if(test IN_LIST ORVELLE_LONG_TESTS)
      set_tests_properties(${test} PROPERTIES COST 1000)
    endif()
  endforeach()
endfunction()

# orvelle_test_program(<CTest name> <variable>)
#
# Sets <variable> to the target of the test program that runs the CTest test <CTest name> (empty when there is no
# such test, e.g. without ORVELLE_TESTS), for definitions and dependencies that a test's source needs.
function(orvelle_test_program test variable)
  get_property(target GLOBAL PROPERTY orvelle_test_program_${test})
  set(${variable} ${target} PARENT_SCOPE)
endfunction()

# orvelle_add_topic_tests(<dotted-prefix> LIBS <targets...>)
#
# For a library laid out in topic folders: registers the test program of every <topic>/tests folder of the calling
# folder with orvelle_add_tests, in name order, so that a new topic's tests join by adding the folder. CTest names
# stay <dotted-prefix>.<name>, so test file names must be unique across the topics.
function(orvelle_add_topic_tests prefix)
  if(NOT ORVELLE_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB test_dirs LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*/tests)
  list(SORT test_dirs)
  foreach(test_dir IN LISTS test_dirs)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${test_dir})
      orvelle_add_tests(${prefix} DIR ${test_dir} LIBS ${ARG_LIBS})
    endif()
  endforeach()
endfunction()

# orvelle_add_benchmarks(<dotted-prefix> LIBS <targets...> [DIR <folder>])
#
# Builds one program per bench/<name>_bench.cpp of the calling folder (only with ORVELLE_BENCH). Benchmarks are
# never CTest tests; scripts/bench builds them optimised and runs them. DIR names another folder (default bench).
function(orvelle_add_benchmarks prefix)
  if(NOT ORVELLE_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DIR" "LIBS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR bench)
  endif()
  file(GLOB bench_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*_bench.cpp)
  string(REPLACE "." "_" target_prefix ${prefix})
  foreach(bench_file IN LISTS bench_files)
    get_filename_component(base ${bench_file} NAME_WE)
    set(target ${target_prefix}_${base})
    add_executable(${target} ${bench_file})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
  endforeach()
endfunction()

# orvelle_unity_build_libraries(BATCH_SIZE <n> SKIP <sources...>)
#
# Compiles every project library (the orvelle_* library targets of the whole tree) as a unity build: batches of
# <n> sources are compiled together, so the headers they share are parsed once per batch. Test programs, tools and
# benchmarks are left alone. SKIP names sources (relative to the project) that cannot share a batch with others
# (e.g. names in anonymous namespaces that another source of the library defines too); they compile on their own.
# A batch that fails as a whole is compiled source by source (cmake/unity_compile), so a new clash costs time only.
# A change to one source recompiles its whole batch, so this is meant for one-off builds (CI), not for editing.
function(orvelle_unity_build_libraries)
  cmake_parse_arguments(ARG "" "BATCH_SIZE" "SKIP" ${ARGN})
  set(dirs ${PROJECT_SOURCE_DIR})
  set(libraries)
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(target MATCHES "^orvelle_" AND type MATCHES "^(SHARED|STATIC)_LIBRARY$")
        list(APPEND libraries ${target})
      endif()
    endforeach()
  endwhile()
  set(launcher ${PROJECT_SOURCE_DIR}/cmake/unity_compile ${CMAKE_CXX_COMPILER_LAUNCHER})
  foreach(library IN LISTS libraries)
    set_target_properties(${library} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ARG_BATCH_SIZE}
                          CXX_COMPILER_LAUNCHER "${launcher}")
    get_target_property(sources ${library} SOURCES)
    get_target_property(source_dir ${library} SOURCE_DIR)
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE absolute)
      cmake_path(RELATIVE_PATH absolute BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
      if(relative IN_LIST ARG_SKIP)
        set_source_files_properties(${absolute} TARGET_DIRECTORY ${library} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
endfunction()

# orvelle_link_objects_of(<executable> <libraries...>)
#
# Links <libraries> into <executable>. Where the project's libraries are shared (the sanitizer build), the project
# libraries among them and those they need in turn are linked from their object files into a position-dependent
# program instead: a program that the tests start hundreds of times (the engine's test helper) then spends no time
# loading them and relocating their data, which costs about as much as a short run of it. Other libraries (system
# ones, static ones) are linked as usual.
function(orvelle_link_objects_of target)
  if(NOT ORVELLE_SHARED_LIBS)
    target_link_libraries(${target} PRIVATE ${ARGN})
    return()
  endif()
  set(pending ${ARGN})
  set(seen)
  set(others)
  while(pending)
    list(POP_FRONT pending item)
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    set(type "")
    if(TARGET ${item} AND item MATCHES "^orvelle_")
      get_target_property(type ${item} TYPE)
    endif()
    if(type STREQUAL "SHARED_LIBRARY")
      target_sources(${target} PRIVATE $<TARGET_OBJECTS:${item}>)
      target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${item},INTERFACE_INCLUDE_DIRECTORIES>)
      target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${item},INTERFACE_COMPILE_DEFINITIONS>)
      add_dependencies(${target} ${item})
      get_target_property(needs ${item} LINK_LIBRARIES)
    elseif(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(needs ${item} INTERFACE_LINK_LIBRARIES)
    else()
      list(APPEND others ${item})
      continue()
    endif()
    if(needs)
      list(APPEND pending ${needs})
    endif()
  endwhile()
  target_link_libraries(${target} PRIVATE ${others})
  target_link_options(${target} PRIVATE -no-pie)
endfunction()
