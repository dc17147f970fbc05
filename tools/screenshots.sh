#!/usr/bin/env bash
# Pictures of the main window at 700x470, 1000x600 and 1400x800, with a few downloaded games at
# 1000x600 and 1400x800, and at 1000x600 in Japanese and in Arabic (a CJK and a right-to-left
# language), drawn under Xvfb into build/dev/screenshots/; then, against the Steam simulator on
# loopback, a finished download in the wide layout, an item that needs a licence, the Steam account
# dialog, the privacy policy window, the offer to fetch SteamCMD and its first-start update, a
# running, failed and finished download in three languages at two sizes, the queue of a pasted
# collection in English and Arabic at two sizes, and the keyboard's walk
# through the controls. Each runs on a fresh data folder, so nothing of the user's is read.
set -euo pipefail
cd "$(dirname "$0")/.."
TOP=$PWD
build="$TOP/build/dev"
shot="$build/tools/window_shot/window-shot"
out="$build/screenshots"
catalog="$TOP/tools/steam_sim/catalog/demo.json"
mkdir -p "$out"
# The same folder (BKF_SHOT_WORK) and the same simulator port (BKF_SHOT_PORT, 0: any free one) on
# every run, so that two runs' pictures, even of two checkouts, can be compared pixel for pixel.
work="${BKF_SHOT_WORK:-$build/screenshots-work}"
rm -rf "$work"
mkdir -p "$work"
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# draw NAME LOCALE WIDTH HEIGHT [window-shot options]: one picture on a data folder of its own.
draw() {
  local name=$1 locale=$2 w=$3 h=$4
  shift 4
  local data="$work/$name"
  mkdir -p "$data/Brackenfold/config"
  printf '{"path": "%s"}' "$work/$name-downloads" >"$data/Brackenfold/config/output_path.json"
  # BKF_NO_STEAMCMD=1: no SteamCMD anywhere (none configured, none in the home folder), and Valve's
  # archive is the simulator's. BKF_SHOT_CATALOG: the catalog the fake SteamCMD plays.
  local steamcmd=(BKF_STEAMCMD_DIR="$build/steamcmd")
  if [ -n "${BKF_NO_STEAMCMD:-}" ]; then
    mkdir -p "$data/home"
    steamcmd=(-u BKF_STEAMCMD_DIR HOME="$data/home" BKF_STEAMCMD_URL="${base:-http://127.0.0.1:9}/client/installer/steamcmd_linux.tar.gz")
  fi
  env "${steamcmd[@]}" LOCALAPPDATA="$data" LC_ALL="$locale.UTF-8" \
    BKF_SIM_CATALOG="${BKF_SHOT_CATALOG:-$catalog}" \
    BKF_STEAM_USERNAME= STEAM_USERNAME= BKF_STEAM_PASSWORD= STEAM_PASSWORD= BKF_STEAM_GUARD_CODE= STEAM_GUARD_CODE= \
    xvfb-run -a -s "-screen 0 1600x1000x24" "$shot" "$w" "$h" "$out/$name.png" "$@"
  echo "$out/$name.png"
}

for size in 700x470 1000x600 1400x800; do
  draw "window-$size" en_US "${size%x*}" "${size#*x}"
done
# The library panel with a few downloaded games, at the medium and the wide layout.
for size in 1000x600 1400x800; do
  draw "window-$size-library" en_US "${size%x*}" "${size#*x}" --library
done
draw window-1000x600-ja ja_JP 1000 600
draw window-1000x600-ar ar_EG 1000 600

coproc SIM { exec "$build/tools/steam_sim/steam-sim" serve --catalog "$catalog" --port "${BKF_SHOT_PORT:-0}" 2>"$work/sim.log"; }
sim_pid=$SIM_PID
base=""
if ! read -r -t 15 -u "${SIM[0]}" base || [ -z "$base" ]; then
  echo "the simulator did not start" >&2
  cat "$work/sim.log" >&2
  exit 1
fi
export BKF_STEAM_API_URL="$base" BKF_STORE_API_URL="$base" BKF_COMMUNITY_URL="$base"
item="$base/sharedfiles/filedetails/?id="
draw window-1400x800-completed en_US 1400 800 --paste "${item}3300000001" --until completed
draw window-1000x600-needs-license en_US 1000 600 --paste "${item}3300000002" --until failed
draw dialog-steam-account en_US 1000 600 --open account
draw dialog-steam-account-de de_DE 1000 600 --open account
draw dialog-privacy en_US 1000 600 --open privacy

# The first run on a computer without SteamCMD: the offer to fetch it (from the simulator), and
# SteamCMD's own first-start update, in English and German.
update_catalog="$work/update-catalog.json"
python3 - "$catalog" "$update_catalog" <<'PY'
import json, sys
catalog = json.load(open(sys.argv[1]))
catalog["steamcmd_update"] = {"total_kb": 43472, "steps": 40, "pace_ms": 400}
json.dump(catalog, open(sys.argv[2], "w"))
PY
for locale in en_US de_DE; do
  lang=${locale%_*}
  BKF_NO_STEAMCMD=1 draw "dialog-steamcmd-fetch-$lang" "$locale" 1000 600 --open steamcmd-fetch
  BKF_SHOT_CATALOG="$update_catalog" draw "window-1000x600-steamcmd-update-$lang" "$locale" 1000 600 \
    --paste "${item}3300000001" --until updating
done

# A running, a failed and a finished download at the smallest and a wide size, in English, Arabic
# (right to left) and Japanese.
for locale in en_US ar_EG ja_JP; do
  lang=${locale%_*}
  for size in 700x470 1400x800; do
    draw "state-$size-running-$lang" "$locale" "${size%x*}" "${size#*x}" --paste "${item}3300000001" --until downloading
    draw "state-$size-failed-$lang" "$locale" "${size%x*}" "${size#*x}" --paste "${item}3300000002" --until failed
    draw "state-$size-completed-$lang" "$locale" "${size%x*}" "${size#*x}" --paste "${item}3300000001" --until completed
  done
done

# The queue: a pasted collection, its first item finished and the second downloading, at the medium
# and the wide size, in English and Arabic (right to left).
for locale in en_US ar_EG; do
  lang=${locale%_*}
  for size in 1000x600 1400x800; do
    draw "queue-$size-$lang" "$locale" "${size%x*}" "${size#*x}" --paste "${item}3300000100" --until second-downloading
  done
done

# An item that requires two others: the preview lists them and offers to fetch them with it, in
# English and Arabic (right to left).
for locale in en_US ar_EG; do
  draw "required-1400x800-${locale%_*}" "$locale" 1400 800 --paste "${item}3300000008" --until required
done

# The keyboard walk: Tab pressed N times from the address field, after a finished download (every
# button is there), with the focused control drawn as it shows focus.
for tabs in 1 2 3 4 5 6 7 8 9 10; do
  draw "keyboard-tab-$tabs" en_US 1000 600 --library --paste "${item}3300000001" --until completed --tab "$tabs"
done
