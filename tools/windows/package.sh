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
  # The Qt libraries the window links and the plugins it loads: the Windows platform, the native
  # style, and the picture formats of the icon, the background and Workshop previews.
  for dll in Qt6Core Qt6Gui Qt6Widgets; do
    cp "$qt/bin/$dll.dll" "$stage/"
  done
  for plugin in platforms/qwindows styles/qwindowsvistastyle imageformats/qico imageformats/qjpeg \
    imageformats/qgif; do
    if [ -f "$qt/plugins/$plugin.dll" ]; then
      mkdir -p "$stage/$(dirname "$plugin")"
      cp "$qt/plugins/$plugin.dll" "$stage/$plugin.dll"
    fi
  done
  # The MinGW runtime the Qt DLLs were linked against (brackenfold.exe carries its own).
  for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    found=$(find /usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib -name "$dll" | head -n 1)
    [ -n "$found" ] || { echo "$dll not found" >&2; exit 1; }
    cp "$found" "$stage/"
  done
else
  say "packaging brackenfold.exe without its window (build/windows was built without it): --self-test only"
fi
find "$stage" -name '*.exe' -o -name '*.dll' | while read -r binary; do
  "$STRIP" --strip-unneeded "$binary"
done

zip_file="$out/Brackenfold-$version-windows-x64.zip"
(cd "$out" && zip -qr9 "$zip_file" Brackenfold)
say "zip: $zip_file ($(du -k "$zip_file" | cut -f1) KiB)"

installer="$out/Brackenfold-$version-windows-x64-setup.exe"
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$installer" \
  -DICON="$TOP/resources/icon/icon_BKF_1.ico" "$TOP/tools/windows/installer.nsi"
say "installer: $installer ($(du -k "$installer" | cut -f1) KiB)"

# ---- the installer under Wine ------------------------------------------------------------------------
say "installing silently under Wine"
wine "$installer" /S

installed=$(wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')\\Programs\\Brackenfold
installed_unix=$(winepath -u "$installed" 2>/dev/null)
if [ ! -f "$installed_unix/brackenfold.exe" ]; then
  echo "the installer put no brackenfold.exe in $installed" >&2
  exit 1
fi
say "installed in $installed"
"$TOP/tools/windows/self_test_demo.sh" "$build" "$installed_unix/brackenfold.exe" "$out/installed-demo"
