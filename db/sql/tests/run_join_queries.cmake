# The CTest command of the generated join queries: writes their .test file with sqlite's results
# (sql_reference.py --joins) and runs it through the runner. Run as
#   cmake -DPYTHON=<python3> -DSCRIPT=<sql_reference.py> -DRUNNER=<sqllogic> -DOUTPUT=<file> -DQUERIES=<n> -P <this>
# ORVELLE_SLT_JOIN_QUERIES in the environment sets the number of joins instead of QUERIES (a longer run), and
# ORVELLE_PYTHON3 (set by scripts/test) the interpreter instead of PYTHON.
if(DEFINED ENV{ORVELLE_SLT_JOIN_QUERIES} AND NOT "$ENV{ORVELLE_SLT_JOIN_QUERIES}" STREQUAL "")
  set(QUERIES "$ENV{ORVELLE_SLT_JOIN_QUERIES}")
endif()
if(NOT QUERIES MATCHES "^[0-9]+$")
  message(FATAL_ERROR "the number of joins must be a whole number, not \"${QUERIES}\"")
endif()
if(DEFINED ENV{ORVELLE_PYTHON3} AND NOT "$ENV{ORVELLE_PYTHON3}" STREQUAL "")
  set(PYTHON "$ENV{ORVELLE_PYTHON3}")
endif()
execute_process(COMMAND "${PYTHON}" "${SCRIPT}" --joins ${QUERIES} --output "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "writing ${OUTPUT} failed: ${status}")
endif()
execute_process(COMMAND "${RUNNER}" "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the runner failed on ${OUTPUT}: ${status}")
endif()
