#!/usr/bin/env bash
# Pictures of the main window at 700x470, 1000x600 and 1400x800, with a few downloaded games at
# 1000x600 and 1400x800, and at 1000x600 in Japanese and in
# Arabic (a CJK and a right-to-left language), drawn under Xvfb into build/dev/screenshots/. Each
# runs on a fresh data folder, so nothing of the user's is read.
set -euo pipefail
cd "$(dirname "$0")/.."
TOP=$PWD
shot="$TOP/build/dev/tools/window_shot/window-shot"
out="$TOP/build/dev/screenshots"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 700x470 1000x600 1400x800; do
  w=${size%x*}
  h=${size#*x}
  mkdir -p "$work/$size"
  env LOCALAPPDATA="$work/$size" LC_ALL=en_US.UTF-8 BKF_STEAMCMD_DIR="$TOP/build/dev/steamcmd" \
    xvfb-run -a -s "-screen 0 1600x1000x24" "$shot" "$w" "$h" "$out/window-$size.png"
  echo "$out/window-$size.png"
done
# The library panel with a few downloaded games, at the medium and the wide layout.
for size in 1000x600 1400x800; do
  w=${size%x*}
  h=${size#*x}
  mkdir -p "$work/library-$size"
  env LOCALAPPDATA="$work/library-$size" LC_ALL=en_US.UTF-8 BKF_STEAMCMD_DIR="$TOP/build/dev/steamcmd" \
    xvfb-run -a -s "-screen 0 1600x1000x24" "$shot" "$w" "$h" "$out/window-$size-library.png" --library
  echo "$out/window-$size-library.png"
done
for locale in ja_JP ar_EG; do
  lang=${locale%_*}
  mkdir -p "$work/$lang"
  env LOCALAPPDATA="$work/$lang" LC_ALL="$locale.UTF-8" BKF_STEAMCMD_DIR="$TOP/build/dev/steamcmd" \
    xvfb-run -a -s "-screen 0 1600x1000x24" "$shot" 1000 600 "$out/window-1000x600-$lang.png"
  echo "$out/window-1000x600-$lang.png"
done
