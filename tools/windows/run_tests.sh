#!/usr/bin/env bash
# The Windows program's tests under Wine (./dev windows-test sets WINEPREFIX and WINEPATH):
#   1. the core unit tests and the integration tests (each test program under Wine, two at a time);
#   2. brackenfold.exe --self-test on a demo item against the simulator and the fake steamcmd.exe;
#   3. when the window was built: the window under Xvfb at its first-run size, and a picture of it.
# Ends with a summary: counts of passed, skipped (each with its reason) and failed tests (a failed
# test is run once more; one that passes then is listed with its first report), and the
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
# One Wine server for the whole run, with Wine's own services started here: each program then starts
# in a moment, and no service holds on to the output pipe of ctest's test listing (which then waits
# for the pipe to close until its time limit).
wineserver -p
wineboot >/dev/null 2>&1 </dev/null
say "running the core and integration tests under Wine, one process per test program (logs: $out)"
# Not through ctest: it starts one process per test, and a Wine start costs seconds.
started=$SECONDS
rm -f "$out"/test_*.xml "$out/exits.txt"
programs=()
for program in "$build"/tests/test_*.exe "$build"/tests/integration/test_integration.exe; do
  [ -f "$program" ] && programs+=("$program")
done
printf '%s\n' "${programs[@]}" | xargs -P 2 -I{} sh -c \
  'name=$(basename "{}" .exe); timeout 1200 wine "{}" "--gtest_output=xml:$2\\$name.xml" >"$1/$name.log" 2>&1 </dev/null; echo "$name: exit $?" >>"$1/exits.txt"' \
  _ "$out" "Z:$(printf '%s' "$out" | tr / '\\')"
say "the tests took $((SECONDS - started)) s"
# A test that fails runs once more, alone, to tell a fault from a moment when Wine or the machine
# stalled; the summary lists one that then passes with what it reported the first time.
rm -rf "$out/again"
mkdir -p "$out/again"
for program in "${programs[@]}"; do
  name=$(basename "$program" .exe)
  [ -f "$out/$name.xml" ] || continue
  filter=$(python3 "$TOP/tools/windows/test_summary.py" --filter "$out/$name.xml")
  [ -n "$filter" ] || continue
  say "running the failed tests of $name once more: $filter"
  timeout 1200 wine "$program" "--gtest_filter=$filter" \
    "--gtest_output=xml:Z:$(printf '%s' "$out/again/$name.xml" | tr / '\\')" >"$out/again/$name.log" 2>&1 </dev/null
done
python3 "$TOP/tools/windows/test_summary.py" "$out"/test_*.xml || failed+=("unit and integration tests")
for program in "${programs[@]}"; do
  name=$(basename "$program" .exe)
  [ -f "$out/$name.xml" ] || { echo "    $name wrote no results (it ended early; see $out/$name.log)"; failed+=("$name"); }
done
say "test files not built for Windows (each needs what only POSIX systems have):"
grep -v '^#' "$TOP/tests/posix_only_tests.txt" | sed 's/^/    /'

# ---- 2. the self-test of a demo item ---------------------------------------------------------------
say "brackenfold.exe --self-test on a demo item, against the simulator and the fake steamcmd.exe"
"$TOP/tools/windows/self_test_demo.sh" "$build" "$build/brackenfold/brackenfold.exe" "$out/demo" ||
  failed+=("self-test")

# ---- 3. the window ----------------------------------------------------------------------------------
if grep -q '^BKF_BUILD_GUI:BOOL=ON' "$build/CMakeCache.txt"; then
  # The window starts under a Wine server of its own: the persistent one of the tests never ends by
  # itself, and the window's step waits for Wine's programs to end before it starts.
  wineserver -k 2>/dev/null || true
  status=0
  "$TOP/tools/windows/window_shot.sh" "$build" "$out/window-first-run.png" || status=$?
  if [ $status = 77 ]; then
    say "the window was not tested: no X server could be started on this machine (its words above)"
  elif [ $status != 0 ]; then
    failed+=("window")
  fi
else
  say "the window was not built for Windows (no cached Qt with what it needs), so it is not tested"
fi

wineserver -k 2>/dev/null || true
if [ ${#failed[@]} -gt 0 ]; then
  say "FAILED: ${failed[*]}"
  exit 1
fi
say "every Windows test passed (skips listed above)"
