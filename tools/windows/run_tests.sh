#!/usr/bin/env bash
# The Windows program's tests under Wine (./dev windows-test sets WINEPREFIX and WINEPATH):
#   1. the core unit tests and the integration tests (ctest; each test program runs under Wine);
#   2. brackenfold.exe --self-test on a demo item against the simulator and the fake steamcmd.exe;
#   3. when the window was built: the window under Xvfb at its first-run size, and a picture of it.
# Ends with a summary: counts of passed, skipped (each with its reason) and failed tests, and the
# test files that are not built for Windows (tests/posix_only_tests.txt). Exit status 1 when
# anything failed.
# usage: tools/windows/run_tests.sh BUILD_FOLDER
set -uo pipefail

TOP=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: run_tests.sh BUILD_FOLDER}" && pwd)
out="$build/windows-test"
mkdir -p "$out"
failed=()

say() { printf '==> %s\n' "$*"; }

# ---- 1. unit and integration tests ---------------------------------------------------------------
say "running the core and integration tests under Wine (log: $out/ctest.log)"
started=$SECONDS
ctest --test-dir "$build" -L 'core|integration' -j2 --timeout 300 --output-on-failure \
  --output-junit "$out/tests.xml" >"$out/ctest.log" 2>&1
ctest_status=$?
say "the tests took $((SECONDS - started)) s"
if [ ! -f "$out/tests.xml" ]; then
  tail -n 30 "$out/ctest.log"
  failed+=("ctest (no results)")
else
  python3 "$TOP/tools/windows/test_summary.py" "$out/tests.xml" || failed+=("unit and integration tests")
fi
[ $ctest_status = 0 ] || [ ${#failed[@]} -gt 0 ] || failed+=("ctest exit status $ctest_status")
say "test files not built for Windows (each needs what only POSIX systems have):"
grep -v '^#' "$TOP/tests/posix_only_tests.txt" | sed 's/^/    /'

# ---- 2. the self-test of a demo item ---------------------------------------------------------------
say "brackenfold.exe --self-test on a demo item, against the simulator and the fake steamcmd.exe"
"$TOP/tools/windows/self_test_demo.sh" "$build" "$build/brackenfold/brackenfold.exe" "$out/demo" ||
  failed+=("self-test")

# ---- 3. the window ----------------------------------------------------------------------------------
if grep -q '^BKF_BUILD_GUI:BOOL=ON' "$build/CMakeCache.txt"; then
  "$TOP/tools/windows/window_shot.sh" "$build" "$out/window-first-run.png" || failed+=("window")
else
  say "the window was not built for Windows (no cached Qt), so it is not tested"
fi

if [ ${#failed[@]} -gt 0 ]; then
  say "FAILED: ${failed[*]}"
  exit 1
fi
say "every Windows test passed (skips listed above)"
