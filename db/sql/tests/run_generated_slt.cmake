# The CTest command of a generated .test file: writes it with sqlite's results (sql_reference.py --changes or
# --joins, --join_groups, --aggregates, --merges, --subqueries) and runs it through the runner. Run as
#   cmake -DPYTHON=<python3> -DSCRIPT=<sql_reference.py> -DRUNNER=<sqllogic> -DOUTPUT=<file>
#         -DMODE=<changes|joins|join_groups|aggregates|merges|subqueries> -DCOUNT=<n> -DCOUNT_VARIABLE=<name> -P <this>
# The environment variable named by COUNT_VARIABLE (ORVELLE_SLT_CHANGE_STEPS, ORVELLE_SLT_JOIN_QUERIES,
# ORVELLE_SLT_JOIN_GROUP_QUERIES,
# ORVELLE_SLT_AGGREGATE_QUERIES, ORVELLE_SLT_MERGE_QUERIES, ORVELLE_SLT_SUBQUERY_QUERIES) sets the count instead of
# COUNT (a longer run), and ORVELLE_PYTHON3 (set by scripts/test) the interpreter instead of PYTHON.
if(NOT MODE MATCHES "^(changes|joins|join_groups|aggregates|merges|subqueries)$")
  message(FATAL_ERROR "MODE must be changes, joins, join_groups, aggregates, merges or subqueries, not \"${MODE}\"")
endif()
if(DEFINED ENV{${COUNT_VARIABLE}} AND NOT "$ENV{${COUNT_VARIABLE}}" STREQUAL "")
  set(COUNT "$ENV{${COUNT_VARIABLE}}")
endif()
if(NOT COUNT MATCHES "^[0-9]+$")
  message(FATAL_ERROR "the count of ${MODE} must be a whole number, not \"${COUNT}\"")
endif()
if(DEFINED ENV{ORVELLE_PYTHON3} AND NOT "$ENV{ORVELLE_PYTHON3}" STREQUAL "")
  set(PYTHON "$ENV{ORVELLE_PYTHON3}")
endif()
execute_process(COMMAND "${PYTHON}" "${SCRIPT}" --${MODE} ${COUNT} --output "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "writing ${OUTPUT} failed: ${status}")
endif()
# The runner gets a temporary folder of its own (TMPDIR, where the engine keeps its private folder): that folder is
# otherwise one per user, and two runs at once that change tables of the same name were seen to clash in it.
set(private "${OUTPUT}.tmp")
file(REMOVE_RECURSE "${private}")
file(MAKE_DIRECTORY "${private}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "TMPDIR=${private}" "${RUNNER}" "${OUTPUT}" RESULT_VARIABLE status)
file(REMOVE_RECURSE "${private}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the runner failed on ${OUTPUT}: ${status}")
endif()
