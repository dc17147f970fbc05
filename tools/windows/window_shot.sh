#!/usr/bin/env bash
# The Windows window under Wine and Xvfb: brackenfold.exe starts on a fresh data folder, its window
# must appear at its first-run size, a picture of it is taken, and it is closed as a user closes it
# (it must then end by itself).
# usage: tools/windows/window_shot.sh BUILD_FOLDER PICTURE.png [EXE]
# Exit status: 0 passed, 1 failed, 77 no X server could be started here (the window is not tested).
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

# Xvfb picks a display number nobody uses (a free socket as well as a free lock file: a server of
# another session may hold a number whose files this machine's /tmp does not show) and writes it
# once it takes connections. A machine where no X server can start cannot show the window: the
# step ends with status 77 (not tested) and Xvfb's own words.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 600); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
[ -s "$work/display" ] && display=":$(tr -dc 0-9 <"$work/display")"
if [ -z "$display" ] || ! DISPLAY=$display xdpyinfo >/dev/null 2>&1; then
  echo "Xvfb did not start (display '${display}'); it said:" >&2
  tail -n 20 "$work/xvfb.log" >&2
  exit 77
fi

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
# The line of `xwininfo -root -children` for the main window: a top-level window named Brackenfold
# that belongs to no other window (the first-run question is named Brackenfold too, and Wine marks
# it as the main window's with WM_TRANSIENT_FOR); nothing while there is none.
main_window() {
  local candidate id
  while read -r candidate; do
    id=$(echo "$candidate" | awk '{print $1}')
    if DISPLAY=$display xprop -id "$id" WM_TRANSIENT_FOR 2>/dev/null | grep -q 'not found'; then
      echo "$candidate"
      return
    fi
  done < <(DISPLAY=$display xwininfo -root -children 2>/dev/null | grep -E '"Brackenfold"')
}
# What the display shows and what runs, for a window that did not appear or a program that did not
# end: the names of the windows on the display, Wine's programs, a picture of the whole screen
# beside PICTURE and the program's last lines of output.
report_state() {
  echo "windows on the display: $(DISPLAY=$display xwininfo -root -tree 2>/dev/null | grep -oE '"[^"]+"' |
    sort -u | tr '\n' ' ')" >&2
  echo "Wine programs running: $(ps -eo stat=,args= | awk '$1 !~ /Z/' | grep -E '\.exe' |
    sed -E 's/^.*[\\/]//' | sort -u | tr '\n' ' ')" >&2
  DISPLAY=$display import -window root "${picture%.png}-screen.png" 2>/dev/null &&
    echo "the whole screen: ${picture%.png}-screen.png" >&2
  echo "its output (Wine's errors included):" >&2
  tail -n 40 "$work/window.log" >&2
}
report_no_window() {
  echo "the window did not appear ($1)" >&2
  report_state
}
# The tests before may leave Wine's server ending: a program started meanwhile can end at once.
# Wait for it to end, and start once more a program that ended without its window (one that is
# still running without a window has failed: it is not waited for again).
wait_for_wine 60
line=""
for attempt in 1 2; do
  say "opening the window under Wine on display $display"
  DISPLAY=$display WINEDEBUG=-all,err+all wine cmd /c "$(win_path "$work/window.cmd")" \
    >"$work/window.log" 2>&1 </dev/null &
  program_pid=$!
  # Wait (at most 90 s) for the main window.
  for _ in $(seq 900); do
    line=$(main_window)
    [ -n "$line" ] && break
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -n "$line" ] || kill -0 "$program_pid" 2>/dev/null; then
    break
  fi
  if [ "$attempt" = 1 ]; then
    say "the program ended without its window; starting it once more (its output: $(tail -n 3 "$work/window.log" | tr '\n' ' '))"
    wait_for_wine 60
  fi
done
if [ -z "$line" ]; then
  if kill -0 "$program_pid" 2>/dev/null; then
    report_no_window "the program still runs after 90 s"
  else
    report_no_window "the program ended"
  fi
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

# Closed as a user closes it: the program must end by itself. `taskkill` without /f asks each of
# its windows to close; the main window refuses while the first-run question is open over it (as a
# click on it would do nothing), so when the main window is asked before the question, only the
# question closes: ask again, as the user closes the window after the question (at most three
# times, 10 s apart).
for round in 1 2 3; do
  [ "$round" = 1 ] || say "the program still runs 10 s after it was asked to close: asking again"
  timeout 30 wine taskkill /im "$(basename "$exe")" >/dev/null 2>&1
  for _ in $(seq 100); do
    kill -0 "$program_pid" 2>/dev/null || break 2
    sleep 0.1
  done
done
if kill -0 "$program_pid" 2>/dev/null; then
  echo "the window was closed three times but the program did not end" >&2
  report_state
  status=1
else
  program_pid=""
  say "the window closed and the program ended"
fi
exit $status
