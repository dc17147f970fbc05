#!/usr/bin/env bash
# The Windows window under Wine and Xvfb: brackenfold.exe starts on a fresh data folder, its
# window must appear (at its first-run size), and a picture of the screen is taken.
# usage: tools/windows/window_shot.sh BUILD_FOLDER PICTURE.png [EXE]
set -uo pipefail

build=$1 picture=$2
exe=${3:-$build/brackenfold/brackenfold.exe}
work=$(mktemp -d)
display=""
xvfb_pid="" program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

say() { printf '==> %s\n' "$*"; }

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

mkdir -p "$work/localappdata"
DISPLAY=$display LOCALAPPDATA="Z:${work//\//\\}\\localappdata" wine "$exe" >"$work/window.log" 2>&1 &
program_pid=$!

# Wait (at most 60 s) for a mapped top-level window named Brackenfold.
geometry=""
for _ in $(seq 600); do
  geometry=$(DISPLAY=$display xwininfo -root -tree 2>/dev/null | grep -E '"Brackenfold"' | head -n 1)
  [ -n "$geometry" ] && break
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$geometry" ]; then
  echo "the window did not appear; its output:" >&2
  tail -n 20 "$work/window.log" >&2
  exit 1
fi
say "window: $(echo "$geometry" | grep -oE '[0-9]+x[0-9]+\+[-0-9]+\+[-0-9]+' | head -n 1)"
# Let it paint its first frame before the picture.
sleep 2
DISPLAY=$display import -window root "$picture" && say "picture of the window: $picture"
