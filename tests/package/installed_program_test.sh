#!/usr/bin/env bash
# The Debian package as a user gets it: unpacked (dpkg -x) into a scratch root, its `brackenfold`
# downloads an item from the Steam simulator on loopback with a home folder of its own and no
# settings, using nothing of the source tree. It must keep its settings in the XDG data folder, send
# the download to ~/Downloads, write nothing into its installation, answer --version and --help,
# and (with the window built) reach its window program among the installation's private programs.
#
# installed_program_test.sh DEB_GLOB STEAM_SIM FAKE_STEAMCMD_DIR CATALOG VERSION WITH_WINDOW
set -euo pipefail

deb_glob=$1 sim_exe=$2 fake_steamcmd=$3 catalog=$4 version=$5 with_window=$6
item=3300000001

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# shellcheck disable=SC2206
debs=($deb_glob)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one package matching $deb_glob, found: ${debs[*]}"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/bkf-package-test.XXXXXX")
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

root=$scratch/root home=$scratch/home
dpkg -x "${debs[0]}" "$root"
mkdir -p "$home"
# The simulator reads a copy of the catalog, so the run touches no file of the source tree.
cp "$catalog" "$scratch/catalog.json"
find "$root" -printf '%p %s %T@\n' | sort >"$scratch/installed-before.txt"

coproc SIM { exec "$sim_exe" serve --catalog "$scratch/catalog.json" 2>"$scratch/sim.log"; }
sim_pid=$SIM_PID
base=""
read -r -t 30 -u "${SIM[0]}" base || true
[ -n "$base" ] || fail "the simulator did not start: $(cat "$scratch/sim.log")"

# A user's environment: a home folder and nothing of the program's own settings.
installed() {
  env -i PATH=/usr/bin:/bin HOME="$home" LC_ALL=C.UTF-8 LANG=C.UTF-8 \
    BKF_STEAM_API_URL="$base" BKF_STORE_API_URL="$base" BKF_COMMUNITY_URL="$base" \
    BKF_STEAMCMD_DIR="$fake_steamcmd" BKF_SIM_CATALOG="$scratch/catalog.json" \
    "$root/usr/bin/brackenfold" "$@"
}

status=0
installed --self-test "$base/sharedfiles/filedetails/?id=$item" >"$scratch/out.txt" 2>"$scratch/err.txt" ||
  status=$?
echo "--- brackenfold --self-test (exit $status), last lines:"
tail -n 5 "$scratch/out.txt"
cat "$scratch/err.txt"
[ "$status" -eq 0 ] || fail "the self-test ended with status $status"
grep -q '^state=completed phase=completed progress=100.0 ' "$scratch/out.txt" || fail "the download did not complete"
landed=$(grep -E '^  "downloadPath": ' "$scratch/out.txt" | tail -n 1 | sed -E 's/.*: "(.*)",?/\1/')
case "$landed" in
  "$home/Downloads/"*) ;;
  *) fail "the item landed in '$landed', not in $home/Downloads" ;;
esac
[ -n "$(find "$landed" -type f)" ] || fail "no files in $landed"

data=$home/.local/share/Brackenfold
[ -f "$data/config/server.json" ] || fail "no settings in the XDG data folder $data/config"
[ -d "$data/runtime" ] || fail "no SteamCMD runtime folder in $data"

find "$root" -printf '%p %s %T@\n' | sort >"$scratch/installed-after.txt"
if ! diff -u "$scratch/installed-before.txt" "$scratch/installed-after.txt"; then
  fail "the program changed its installation (above)"
fi

[ "$(installed --version)" = "brackenfold $version" ] || fail "--version printed '$(installed --version)'"
installed --help | grep -q -- '--self-test URL' || fail "--help printed no options"

if [ "$with_window" = 1 ]; then
  # Without a display the window program says so: `brackenfold` found it in libexec/brackenfold.
  status=0
  installed >"$scratch/out.txt" 2>"$scratch/err.txt" || status=$?
  [ "$status" -eq 1 ] && grep -q 'no display is available' "$scratch/err.txt" ||
    fail "the window program was not reached (exit $status): $(cat "$scratch/err.txt")"
fi

echo "the installed program completed the download into $landed"
