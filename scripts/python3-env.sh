# Sourced by the test scripts. The tests start python3 often as their reference; a version manager's shim in front
# of it costs seconds per start, so ORVELLE_PYTHON3 names the interpreter behind it (unless already set).
if [ -z "${ORVELLE_PYTHON3:-}" ] && command -v python3 >/dev/null 2>&1; then
  ORVELLE_PYTHON3=$(python3 -c 'import sys; print(sys.executable)' 2>/dev/null || true)
  export ORVELLE_PYTHON3
fi
