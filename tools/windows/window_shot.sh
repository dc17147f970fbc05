#!/usr/bin/env bash
# The Windows window under Wine and Xvfb: brackenfold.exe starts on a fresh data folder, its window
# must appear at its first-run size, a picture of it is taken, and it is closed as a user closes it
# (it must then end by itself).
# usage: tools/windows/window_shot.sh BUILD_FOLDER PICTURE.png [EXE]
set -uo pipefail

TOP=$(cd "$(dirname "$0")/../.." && pwd)
build=$1 picture=$2
exe=${3:-$build/brackenfold/brackenfold.exe}
# The first-run size of the window's client area (brackenfold/app/window_constants.h).
first_run_size=$(sed -nE 's/.*APP_FIRST_RUN_WIDTH = ([0-9]+);.*/\1/p' "$TOP/brackenfold/app/window_constants.h")x$(
  sed -nE 's/.*APP_FIRST_RUN_HEIGHT = ([0-9]+);.*/\1/p' "$TOP/brackenfold/app/window_constants.h")
work=$(mktemp -d)
display=""
xvfb_pid="" program_pid=""
cleanup() {
  if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
    timeout 30 wine taskkill /f /im "$(basename "$exe")" >/dev/null 2>&1
    kill "$program_pid" 2>/dev/null
  fi
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

say() { printf '==> %s\n' "$*"; }
win_path() {
  local path=${1//\//\\}
  printf 'Z:%s\n' "$path"
}

# A display number nobody uses.
for number in $(seq 90 120); do
  if [ ! -e "/tmp/.X11-unix/X$number" ] && [ ! -e "/tmp/.X$number-lock" ]; then
    display=":$number"
    break
  fi
done
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done

# A fresh data folder: Wine sets LOCALAPPDATA from its prefix for a program started from Linux, so a
# batch file sets it for the program.
mkdir -p "$work/localappdata"
printf '@set "LOCALAPPDATA=%s"\r\n@"%s"\r\n@exit /b %%ERRORLEVEL%%\r\n' \
  "$(win_path "$work/localappdata")" "$(win_path "$exe")" >"$work/window.cmd"
# Waits at most SECONDS for every Wine program of the prefix to end (Wine's server ends with the
# last of them); what is still running then is named and ended, so no wait here is unbounded.
wait_for_wine() {
  timeout "$1" wineserver -w 2>/dev/null && return
  say "Wine programs still running after $1 s, ended now: $(ps -eo stat=,args= | awk '$1 !~ /Z/' | grep -E '\.exe' |
    sed -E 's/^.*[\\/]//' | sort -u | tr '\n' ' ')"
  wineserver -k 2>/dev/null || true
}
# The tests before may leave Wine's server ending: a program started meanwhile can end at once,
# saying nothing. Wait for it to end, and start once more a program that ended without a word (one
# that is still running without a window has failed: it is not waited for again).
wait_for_wine 60
line=""
for attempt in 1 2; do
  say "opening the window under Wine on display $display"
  DISPLAY=$display wine cmd /c "$(win_path "$work/window.cmd")" >"$work/window.log" 2>&1 </dev/null &
  program_pid=$!
  # Wait (at most 60 s) for a mapped top-level window named Brackenfold.
  for _ in $(seq 600); do
    line=$(DISPLAY=$display xwininfo -root -children 2>/dev/null | grep -E '"Brackenfold"' | head -n 1)
    [ -n "$line" ] && break
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -n "$line" ] || [ -s "$work/window.log" ] || [ "$attempt" = 2 ] ||
    kill -0 "$program_pid" 2>/dev/null; then
    break
  fi
  say "the program ended without a word; starting it once more"
  wait_for_wine 60
done
if [ -z "$line" ]; then
  echo "the window did not appear; its output:" >&2
  tail -n 20 "$work/window.log" >&2
  exit 1
fi
window=$(echo "$line" | awk '{print $1}')
info=$(DISPLAY=$display xwininfo -id "$window")
size=$(echo "$info" | sed -nE 's/^  -geometry ([0-9]+x[0-9]+).*/\1/p')
# The screen's part the window covers (with the dialogs over it, which a picture of the window
# alone leaves black: Xvfb keeps no pixels of the parts of a window that others cover).
area="${size}+$(echo "$info" | sed -nE 's/^  Absolute upper-left X: +([-0-9]+)/\1/p')+$(
  echo "$info" | sed -nE 's/^  Absolute upper-left Y: +([-0-9]+)/\1/p')"
say "window $window: $size (first-run size $first_run_size)"
status=0
if [ "$size" != "$first_run_size" ]; then
  echo "the window opened at $size, not at its first-run size $first_run_size" >&2
  status=1
fi
# The picture once the window and the dialogs it opens have painted: when its pixels stayed the same
# for two seconds (at most 30 s).
previous="" same=0
for _ in $(seq 60); do
  sleep 0.5
  current=$(DISPLAY=$display import -window root -crop "$area" rgb:- 2>/dev/null | md5sum)
  if [ "$current" = "$previous" ]; then
    same=$((same + 1))
    [ $same -ge 4 ] && break
  else
    same=0
  fi
  previous=$current
done
DISPLAY=$display import -window root -crop "$area" +repage "$work/shot.png" || status=1
cp "$work/shot.png" "$picture" && say "picture of the window: $picture"

# Closed as a user closes it: the program must end by itself (at most 30 s).
timeout 30 wine taskkill /im "$(basename "$exe")" >/dev/null 2>&1
for _ in $(seq 300); do
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$program_pid" 2>/dev/null; then
  echo "the window was closed but the program did not end" >&2
  status=1
else
  program_pid=""
  say "the window closed and the program ended"
fi
exit $status
