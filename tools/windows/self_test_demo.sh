#!/usr/bin/env bash
# brackenfold.exe --self-test on a demo item under Wine, against the simulator (steam-sim.exe) and
# the fake steamcmd.exe of a build folder; everything it writes stays in WORK. Exit status 0 when
# the download ended `completed`. With `alone`, the program finds its DLLs only beside itself and
# in Windows' folders, as on a user's machine (the build's WINEPATH is not on its PATH).
# usage: tools/windows/self_test_demo.sh BUILD_FOLDER EXE WORK [alone]
set -uo pipefail

TOP=$(cd "$(dirname "$0")/../.." && pwd)
build=$1 exe=$2 demo=$3 alone=${4:-}
catalog="$TOP/tools/steam_sim/catalog/demo.json"
item=3300000001

say() { printf '==> %s\n' "$*"; }
# A path as Windows programs under Wine see it (the Unix root is drive Z:).
win_path() {
  local path=${1//\//\\}
  printf 'Z:%s\n' "$path"
}

rm -rf "$demo"
mkdir -p "$demo/localappdata/Brackenfold/config" "$demo/downloads"
printf '{"path": "%s"}' "$(win_path "$demo/downloads" | sed 's/\\/\\\\/g')" \
  >"$demo/localappdata/Brackenfold/config/output_path.json"

coproc SIM { exec wine "$build/tools/steam_sim/steam-sim.exe" serve --catalog "$(win_path "$catalog")" 2>"$demo/sim.log"; }
sim_pid=$SIM_PID
stop_sim() {
  exec {SIM[1]}>&- 2>/dev/null || true  # the simulator stops when its input closes
  for _ in $(seq 300); do
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$sim_pid" 2>/dev/null
  wait "$sim_pid" 2>/dev/null || true
}
base=""
read -r -t 120 -u "${SIM[0]}" base || true
base=${base%$'\r'}
if [ -z "$base" ]; then
  echo "the simulator did not start; see $demo/sim.log" >&2
  stop_sim
  exit 1
fi
say "simulator at $base; running $(basename "$exe") --self-test on item $item"
status=0
# Wine sets LOCALAPPDATA from its prefix when a program starts from Linux, so a batch file sets it
# for the program (a program started from a Windows one gets its parent's environment).
{
  [ "$alone" = alone ] && printf '%s\r\n' '@set "PATH=%SystemRoot%\system32;%SystemRoot%"'
  printf '@set "LOCALAPPDATA=%s"\r\n@"%s" --self-test "%s"\r\n@exit /b %%ERRORLEVEL%%\r\n' \
    "$(win_path "$demo/localappdata")" "$(win_path "$exe")" "$base/sharedfiles/filedetails/?id=$item"
} >"$demo/run.cmd"
env BKF_STEAM_API_URL="$base" BKF_STORE_API_URL="$base" BKF_COMMUNITY_URL="$base" \
  BKF_STEAMCMD_DIR="$(win_path "$build/steamcmd")" BKF_SIM_CATALOG="$(win_path "$catalog")" \
  BKF_SIM_RECORD="$(win_path "$demo/steamcmd-runs.jsonl")" \
  BKF_STEAM_USERNAME= STEAM_USERNAME= BKF_STEAM_PASSWORD= STEAM_PASSWORD= BKF_STEAM_GUARD_CODE= STEAM_GUARD_CODE= \
  timeout 300 wine cmd /c "$(win_path "$demo/run.cmd")" \
  >"$demo/self-test.log" 2>"$demo/self-test.err" || status=$?
stop_sim
tr -d '\r' <"$demo/self-test.log" >"$demo/self-test.txt"
state=$(grep -E '^  "state": ' "$demo/self-test.txt" | tail -n 1 | sed -E 's/.*: "(.*)",?$/\1/')
grep -E '^state=' "$demo/self-test.txt" | tail -n 3 | sed 's/^/    /'
if [ $status = 0 ] && [ "$state" = completed ]; then
  say "self-test ended: state $state, $(find "$demo/downloads" -type f | wc -l) files in $demo/downloads"
  exit 0
fi
echo "self-test: exit $status, state ${state:-none}; see $demo/self-test.log and self-test.err" >&2
tail -n 5 "$demo/self-test.err" >&2
exit 1
