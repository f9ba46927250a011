# The CTest command of the data-change steps: writes their .test file with sqlite's results (sql_reference.py
# --changes) and runs it through the runner. Run as
#   cmake -DPYTHON=<python3> -DSCRIPT=<sql_reference.py> -DRUNNER=<sqllogic> -DOUTPUT=<file> -DSTEPS=<n> -P <this>
# ORVELLE_SLT_CHANGE_STEPS in the environment sets the number of steps instead of STEPS (a longer run), and
# ORVELLE_PYTHON3 (set by scripts/test) the interpreter instead of PYTHON.
if(DEFINED ENV{ORVELLE_SLT_CHANGE_STEPS} AND NOT "$ENV{ORVELLE_SLT_CHANGE_STEPS}" STREQUAL "")
  set(STEPS "$ENV{ORVELLE_SLT_CHANGE_STEPS}")
endif()
if(NOT STEPS MATCHES "^[0-9]+$")
  message(FATAL_ERROR "the number of steps must be a whole number, not \"${STEPS}\"")
endif()
if(DEFINED ENV{ORVELLE_PYTHON3} AND NOT "$ENV{ORVELLE_PYTHON3}" STREQUAL "")
  set(PYTHON "$ENV{ORVELLE_PYTHON3}")
endif()
execute_process(COMMAND "${PYTHON}" "${SCRIPT}" --changes ${STEPS} --output "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "writing ${OUTPUT} failed: ${status}")
endif()
execute_process(COMMAND "${RUNNER}" "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the runner failed on ${OUTPUT}: ${status}")
endif()
