#!/usr/bin/env bash
# The Windows package from a build folder of the `windows` preset: a folder laid out as the program
# expects (brackenfold.exe, resources/, and with the window the Qt DLLs and plugins it loads and the
# MinGW runtime they need), stripped, as a zip and as an NSIS installer (per-user, no administrator
# rights). The installer is then installed silently under Wine (./dev windows-package sets
# WINEPREFIX) and the installed program runs its self-test on a demo item.
# usage: tools/windows/package.sh BUILD_FOLDER
set -euo pipefail

TOP=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: package.sh BUILD_FOLDER}" && pwd)
out="$build/package"
stage="$out/Brackenfold"
STRIP=x86_64-w64-mingw32-strip
version=$(sed -nE 's/^CMAKE_PROJECT_VERSION:STATIC=(.*)/\1/p' "$build/CMakeCache.txt")
qt=$(sed -nE 's/^BKF_WINDOWS_QT:PATH=(.*)/\1/p' "$build/CMakeCache.txt")
with_window=0
grep -q '^BKF_BUILD_GUI:BOOL=ON' "$build/CMakeCache.txt" && with_window=1

say() { printf '==> %s\n' "$*"; }

rm -rf "$out"
mkdir -p "$stage"
cp "$build/brackenfold/brackenfold.exe" "$stage/"
cp -r "$TOP/resources" "$stage/resources"

if [ $with_window = 1 ]; then
  # The plugins the window loads: the Windows platform, the native style, and the picture formats
  # of the icon (ICO), the background and Workshop previews (JPEG, GIF; PNG is built into Qt Gui).
  for plugin in platforms/qwindows styles/qwindowsvistastyle imageformats/qico imageformats/qjpeg \
    imageformats/qgif; do
    [ -f "$qt/plugins/$plugin.dll" ] || { echo "the Qt plugin $plugin.dll is not in $qt" >&2; exit 1; }
    mkdir -p "$stage/$(dirname "$plugin")"
    cp "$qt/plugins/$plugin.dll" "$stage/$plugin.dll"
  done
  # Qt knows where its plugins are from the folder of the executable (qt.conf is not needed).
  # Qt's own texts (its dialogs' buttons, the menus of text fields) in the window's languages: the
  # files do not depend on the system, so Debian's (qt6-translations-l10n, the same Qt version)
  # serve; the window looks for them in resources/translations.
  mkdir -p "$stage/resources/translations"
  for name in ar de es fr ja ko pt_BR ru zh_CN; do
    qm=/usr/share/qt6/translations/qtbase_$name.qm
    [ -f "$qm" ] || { echo "$qm is missing: ./dev setup installs qt6-translations-l10n" >&2; exit 1; }
    cp "$qm" "$stage/resources/translations/"
  done
else
  say "packaging brackenfold.exe without its window (build/windows was built without it): --self-test only"
fi
# The DLLs the program and the plugins import, and theirs in turn, from Qt's and the MinGW
# runtime's folders (Windows' own DLLs are left out: they are found in neither); nothing else.
dll_folders=("${qt:+$qt/bin}" /usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)
pending=("$stage/brackenfold.exe")
while IFS= read -r plugin; do pending+=("$plugin"); done < <(find "$stage" -name '*.dll')
while [ ${#pending[@]} -gt 0 ]; do
  binary=${pending[0]}
  pending=("${pending[@]:1}")
  for dll in $(x86_64-w64-mingw32-objdump -p "$binary" | sed -nE 's/^\s*DLL Name: (.*)$/\1/p'); do
    [ -f "$stage/$dll" ] && continue
    for folder in "${dll_folders[@]}"; do
      if [ -n "$folder" ] && [ -f "$folder/$dll" ]; then
        cp "$folder/$dll" "$stage/"
        pending+=("$stage/$dll")
        break
      fi
    done
  done
done
say "the package's DLLs: $(cd "$stage" && find . -name '*.dll' | sed 's|^\./||' | sort | tr '\n' ' ')"
find "$stage" -name '*.exe' -o -name '*.dll' | while read -r binary; do
  "$STRIP" --strip-unneeded "$binary"
done

zip_file="$out/Brackenfold-$version-windows-x64.zip"
(cd "$out" && zip -qr9 "$zip_file" Brackenfold)
kib() { echo "$(($(stat -c %s "$1") / 1024)) KiB"; }
say "zip: $zip_file ($(kib "$zip_file"))"

installer="$out/Brackenfold-$version-windows-x64-setup.exe"
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$installer" \
  -DICON="$TOP/resources/icon/icon_BKF_1.ico" "$TOP/tools/windows/installer.nsi"
say "installer: $installer ($(kib "$installer"))"

# ---- the installer under Wine ------------------------------------------------------------------------
say "installing silently under Wine"
wine "$installer" /S

# A folder of the Wine prefix's user (APPDATA, LOCALAPPDATA) as a Linux path.
user_folder() { winepath -u "$(wine cmd /c "echo %$1%" 2>/dev/null | tr -d '\r')" 2>/dev/null; }
installed_unix="$(user_folder LOCALAPPDATA)/Programs/Brackenfold"
installed=$(winepath -w "$installed_unix" 2>/dev/null)
if [ ! -f "$installed_unix/brackenfold.exe" ]; then
  echo "the installer put no brackenfold.exe in $installed" >&2
  exit 1
fi
say "installed in $installed"
for entry in "$installed_unix/uninstall.exe" "$(user_folder APPDATA)/Microsoft/Windows/Start Menu/Programs/Brackenfold.lnk"; do
  [ -f "$entry" ] || { echo "the installer made no $entry" >&2; exit 1; }
done
# The installed program on its own: its DLLs and plugins come from its folder only.
"$TOP/tools/windows/self_test_demo.sh" "$build" "$installed_unix/brackenfold.exe" "$out/installed-demo" alone

# ---- the uninstaller -----------------------------------------------------------------------------------
# It removes what the installer put there and leaves the user's settings (in the per-user folder) and
# downloads alone: those in the default output root, `downloads` in the program's folder, too.
settings_unix="$(user_folder LOCALAPPDATA)/Brackenfold"
kept=("$settings_unix/config/uninstall-check.json" "$installed_unix/downloads/Some Game/uninstall-check.txt")
for file in "${kept[@]}"; do
  mkdir -p "$(dirname "$file")"
  echo '{}' >"$file"
done
say "uninstalling silently under Wine"
wine "$installed_unix/uninstall.exe" /S
# The uninstaller copies itself elsewhere and returns at once: wait (at most 60 s) for it to finish.
left_behind() { find "$installed_unix" -mindepth 1 -maxdepth 1 ! -name downloads 2>/dev/null; }
for _ in $(seq 600); do
  [ -z "$(left_behind)" ] && break
  sleep 0.1
done
left=$(left_behind)
[ -z "$left" ] || { echo "the uninstaller left in $installed_unix: $left" >&2; exit 1; }
for file in "${kept[@]}"; do
  [ -f "$file" ] || { echo "the uninstaller removed the user's $file" >&2; exit 1; }
done
rm -rf "$installed_unix" "$settings_unix/config/uninstall-check.json"
say "uninstalled: the program is gone; the settings and the downloads beside it stayed"
