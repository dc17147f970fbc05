#!/usr/bin/env bash
# Builds the libraries of the Windows program with MinGW-w64 from Debian's sources, once per machine:
#   libcurl (static, Schannel for TLS), utf8proc, cpp-httplib (the simulator's and the tests' HTTP
#   server), GoogleTest (the sources libgtest-dev installs), nlohmann-json (headers), libarchive
#   (static, tar.gz and zip only) and, with --qt, Qt 6 Widgets (shared) from qt6-base. zlib is
#   libz-mingw-w64-dev's.
# Each library goes into a folder of its own in the per-user cache, named after the library and a key
# made of the source package's version, the compiler's version and the build flags; a folder that is
# there is used as it is. The libraries without Qt are then gathered into one prefix folder.
#
# usage: tools/windows/build_deps.sh [--qt | --qt-only | --qt-path]
# Prints on standard output the prefix folder of the libraries without Qt and, with --qt or
# --qt-only, the Qt folder on the next line. --qt-path builds nothing: it prints the Qt folder when
# a complete build of it is in the cache, else nothing. What it builds and how long that took goes
# to standard error.
set -euo pipefail

TOP=$(cd "$(dirname "$0")/../.." && pwd)
TOOLCHAIN="$TOP/cmake/mingw-w64-x86_64.cmake"
TRIPLE=x86_64-w64-mingw32
CACHE_ROOT="${XDG_CACHE_HOME:-$HOME/.cache}/brackenfold-windows"
JOBS=${BKF_JOBS:-2}
# Raise the number when this script changes how a library is built: every key changes with it.
SCRIPT_FORM=1

want_core=1 want_qt=0 qt_path_only=0
case "${1:-}" in
  "") ;;
  --qt) want_qt=1 ;;
  --qt-only) want_core=0 want_qt=1 ;;
  --qt-path) want_core=0 qt_path_only=1 ;;
  *) echo "usage: $0 [--qt | --qt-only | --qt-path]" >&2; exit 2 ;;
esac

# The libraries are built on their own, never against an earlier cache folder; a check that runs a
# test program runs it under Wine with a prefix of its own.
unset BKF_WINDOWS_DEPS BKF_WINDOWS_QT
export WINEPREFIX="$CACHE_ROOT/wineprefix" WINEDEBUG=-all

note() { printf '==> %s\n' "$*" >&2; }

for tool in "$TRIPLE-g++-posix" cmake ninja dpkg-source; do
  command -v "$tool" >/dev/null || { echo "$tool is missing; run ./dev setup" >&2; exit 1; }
done

# The version of an installed Debian package without a binary-only rebuild suffix (+bN): the
# version of the source package it was built from.
installed_version() {
  local version
  version=$(dpkg-query -W -f='${Version}' "$1" 2>/dev/null) || { echo "$1 is not installed; run ./dev setup" >&2; exit 1; }
  printf '%s\n' "${version%+b[0-9]*}"
}

COMPILER_VERSION="gcc$("$TRIPLE-g++-posix" -dumpfullversion)-$(installed_version g++-mingw-w64-x86-64-posix)"
COMMON_FLAGS="-O2"

# key NAME SOURCE_VERSION OPTIONS...: the cache folder of a library built with these options.
key_folder() {
  local name=$1 version=$2
  shift 2
  local hash
  hash=$(printf '%s\n' "$SCRIPT_FORM" "$COMPILER_VERSION" "$COMMON_FLAGS" "$@" | sha256sum | cut -c1-12)
  printf '%s/%s-%s-%s-%s\n' "$CACHE_ROOT" "$name" "${version//[:~]/_}" "$COMPILER_VERSION" "$hash"
}

# Unpacks a Debian source package of the given version into a fresh folder and prints its path.
fetch_source() {
  local package=$1 version=$2 work=$3
  rm -rf "$work"
  mkdir -p "$work"
  if ! (cd "$work" && apt-get source -qq "$package=$version" >"$work.log" 2>&1); then
    tail -n 5 "$work.log" >&2
    echo "apt-get source $package=$version failed: is a deb-src line there? (./dev setup adds it)" >&2
    exit 1
  fi
  find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

cmake_cross() {
  local source=$1 build=$2 prefix=$3
  shift 3
  nice -n "${BKF_NICE:-10}" cmake -G Ninja -S "$source" -B "$build" -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="$COMMON_FLAGS" -DCMAKE_CXX_FLAGS_RELEASE="$COMMON_FLAGS" \
    -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >"$build.configure.log" 2>&1 ||
    { tail -n 30 "$build.configure.log" >&2; exit 1; }
  nice -n "${BKF_NICE:-10}" cmake --build "$build" -j "$JOBS" >"$build.build.log" 2>&1 ||
    { grep -m 20 -E 'error|Error' "$build.build.log" >&2; exit 1; }
  cmake --install "$build" >/dev/null
}

# build_library NAME FOLDER FUNCTION: runs FUNCTION to fill FOLDER unless it is complete already.
build_library() {
  local name=$1 folder=$2 builder=$3
  if [ -f "$folder/.complete" ]; then
    return 0
  fi
  note "building $name for Windows into $folder"
  local started=$SECONDS work="$CACHE_ROOT/work/$name"
  rm -rf "$folder" "$work"
  mkdir -p "$work"
  "$builder" "$folder" "$work"
  touch "$folder/.complete"
  rm -rf "$work"
  note "built $name in $((SECONDS - started)) s"
}

# ---- the libraries -------------------------------------------------------------------------------

# zlib for Windows is Debian's static libz-mingw-w64-dev, built into the libraries that need it.
ZLIB_VERSION=$(installed_version libz-mingw-w64-dev)
ZLIB_OPTIONS=(-DZLIB_LIBRARY=/usr/$TRIPLE/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$TRIPLE/include)

CURL_VERSION=$(installed_version libcurl4-openssl-dev)
# With zlib: Steam's services and the direct file addresses may answer gzip-encoded.
CURL_OPTIONS=(-DBUILD_SHARED_LIBS=OFF -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=ON "${ZLIB_OPTIONS[@]}"
  -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF
  -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF
  -DCURL_CA_PATH=none -DCURL_CA_BUNDLE=none)
CURL_KEY_VERSION="$CURL_VERSION-zlib${ZLIB_VERSION//:/_}"
build_curl() {
  local source
  source=$(fetch_source curl "$CURL_VERSION" "$2/src")
  cmake_cross "$source" "$2/build" "$1" "${CURL_OPTIONS[@]}"
}

UTF8PROC_VERSION=$(installed_version libutf8proc-dev)
UTF8PROC_OPTIONS=(-DBUILD_SHARED_LIBS=OFF)
build_utf8proc() {
  local source
  source=$(fetch_source utf8proc "$UTF8PROC_VERSION" "$2/src")
  cmake_cross "$source" "$2/build" "$1" "${UTF8PROC_OPTIONS[@]}"
  # A static library on Windows needs UTF8PROC_STATIC in every user (no dllimport).
  mkdir -p "$1/lib/pkgconfig"
  cat >"$1/lib/pkgconfig/libutf8proc.pc" <<PC
prefix=$1
Name: libutf8proc
Description: UTF-8 processing library
Version: ${UTF8PROC_VERSION%%-*}
Libs: -L\${prefix}/lib -lutf8proc
Cflags: -I\${prefix}/include -DUTF8PROC_STATIC
PC
}

HTTPLIB_VERSION=$(installed_version libcpp-httplib-dev)
HTTPLIB_OPTIONS=(header-only)
build_httplib() {
  local source
  source=$(fetch_source cpp-httplib "$HTTPLIB_VERSION" "$2/src")
  # The header-only form: the simulator and the tests are its only users.
  mkdir -p "$1/include" "$1/lib/pkgconfig"
  cp "$source/httplib.h" "$1/include/"
  cat >"$1/lib/pkgconfig/cpp-httplib.pc" <<PC
prefix=$1
Name: cpp-httplib
Description: A C++ HTTP server and client library (header only)
Version: ${HTTPLIB_VERSION%%+*}
Libs: -lws2_32 -lcrypt32
Cflags: -I\${prefix}/include
PC
}

GTEST_VERSION=$(installed_version libgtest-dev)
GTEST_OPTIONS=(-DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON)
build_gtest() {
  # The sources libgtest-dev installs, as they are.
  cmake_cross /usr/src/googletest "$2/build" "$1" "${GTEST_OPTIONS[@]}"
}

JSON_VERSION=$(installed_version nlohmann-json3-dev)
JSON_OPTIONS=(headers)
build_json() {
  # Headers and the CMake package files, as nlohmann-json3-dev installs them.
  mkdir -p "$1/include" "$1/share/cmake"
  cp -r /usr/include/nlohmann "$1/include/"
  cp -r /usr/share/cmake/nlohmann_json "$1/share/cmake/"
}

LIBARCHIVE_VERSION=$(installed_version libarchive-dev)
# The program reads tar.gz and zip archives only (SteamCMD's): zlib and nothing else; no
# encryption, no XML, no iconv (on Windows the library converts names with the system's own calls).
LIBARCHIVE_OPTIONS=(-DENABLE_ZLIB=ON -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF
  -DENABLE_CNG=OFF -DENABLE_LIBB2=OFF -DENABLE_LZ4=OFF -DENABLE_LZO=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF
  -DENABLE_BZip2=OFF -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_PCREPOSIX=OFF -DENABLE_LIBGCC=OFF
  -DENABLE_XATTR=OFF -DENABLE_ACL=OFF -DENABLE_ICONV=OFF -DENABLE_TAR=OFF -DENABLE_CPIO=OFF
  -DENABLE_CAT=OFF -DENABLE_TEST=OFF -DENABLE_WERROR=OFF -DPOSIX_REGEX_LIB=NONE "${ZLIB_OPTIONS[@]}")
# Its cache folder is named after both versions: zlib is built into it.
LIBARCHIVE_KEY_VERSION="$LIBARCHIVE_VERSION-zlib${ZLIB_VERSION//:/_}"
build_libarchive() {
  local source prefix=$1 build=$2/build
  source=$(fetch_source libarchive "$LIBARCHIVE_VERSION" "$2/src")
  # The static library only (the source builds a DLL of the same files too otherwise).
  nice -n "${BKF_NICE:-10}" cmake -G Ninja -S "$source" -B "$build" -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="$COMMON_FLAGS" \
    "${LIBARCHIVE_OPTIONS[@]}" >"$build.configure.log" 2>&1 || { tail -n 30 "$build.configure.log" >&2; exit 1; }
  nice -n "${BKF_NICE:-10}" cmake --build "$build" -j "$JOBS" --target archive_static >"$build.build.log" 2>&1 ||
    { grep -m 20 -E 'error|Error' "$build.build.log" >&2; exit 1; }
  mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
  cp "$source/libarchive/archive.h" "$source/libarchive/archive_entry.h" "$prefix/include/"
  cp "$build/libarchive/libarchive_static.a" "$prefix/lib/libarchive.a"
  # zlib goes beside it as the static library, so that the program needs no zlib1.dll.
  cp "/usr/$TRIPLE/lib/libz.a" "$prefix/lib/libz.a"
  # A static library on Windows needs LIBARCHIVE_STATIC in every user (no dllimport).
  cat >"$prefix/lib/pkgconfig/libarchive.pc" <<PC
prefix=$prefix
Name: libarchive
Description: library that can read archives in several formats (tar.gz and zip here)
Version: ${LIBARCHIVE_VERSION%%-*}
Libs: -L\${prefix}/lib -larchive -lz
Cflags: -I\${prefix}/include -DLIBARCHIVE_STATIC
PC
}

QT_VERSION=$(installed_version qt6-base-dev)
# Widgets and what it needs, and Network for the local socket a second start talks to (named pipes on
# Windows; no TLS: the program's own requests go through libcurl), shared; the host's moc, rcc and
# uic (the same Qt version) are used.
QT_OPTIONS=(-DBUILD_SHARED_LIBS=ON -DQT_HOST_PATH=/usr
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
  -DQT_BUILD_BENCHMARKS=OFF -DFEATURE_sql=OFF -DFEATURE_network=ON -DFEATURE_openssl=OFF -DFEATURE_dbus=OFF
  -DFEATURE_vulkan=OFF -DFEATURE_testlib=OFF -DFEATURE_printsupport=OFF -DFEATURE_tabletevent=OFF
  -DFEATURE_androiddeployqt=OFF -DINPUT_opengl=no -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF
  -DFEATURE_system_jpeg=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF
  -DFEATURE_system_pcre2=OFF)
build_qt() {
  local source
  source=$(fetch_source qt6-base "$QT_VERSION" "$2/src")
  cmake_cross "$source" "$2/build" "$1" "${QT_OPTIONS[@]}"
}

if [ $qt_path_only = 1 ]; then
  qt_folder=$(key_folder qt6-base "$QT_VERSION" "${QT_OPTIONS[@]}")
  [ -f "$qt_folder/.complete" ] && printf '%s\n' "$qt_folder"
  exit 0
fi

mkdir -p "$CACHE_ROOT"
started=$SECONDS

if [ $want_core = 1 ]; then
  folders=()
  # NAME:SOURCE_VERSION:PREFIX of its OPTIONS and build_ function
  for spec in "curl:$CURL_KEY_VERSION:CURL:curl" "utf8proc:$UTF8PROC_VERSION:UTF8PROC:utf8proc" \
    "cpp-httplib:$HTTPLIB_VERSION:HTTPLIB:httplib" "googletest:$GTEST_VERSION:GTEST:gtest" \
    "nlohmann-json:$JSON_VERSION:JSON:json" "libarchive:$LIBARCHIVE_KEY_VERSION:LIBARCHIVE:libarchive"; do
    IFS=: read -r name version var builder <<<"$spec"
    options_var="${var}_OPTIONS[@]"
    folder=$(key_folder "$name" "$version" "${!options_var}")
    build_library "$name" "$folder" "build_$builder"
    folders+=("$folder")
  done
  # One prefix of the libraries above, named after their folders: made once, then reused.
  prefix="$CACHE_ROOT/prefix-$(printf '%s\n' "${folders[@]}" | sha256sum | cut -c1-12)"
  if [ ! -f "$prefix/.complete" ]; then
    rm -rf "$prefix"
    mkdir -p "$prefix"
    for folder in "${folders[@]}"; do
      cp -a "$folder"/. "$prefix"/
    done
    rm -f "$prefix/.complete"
    # The package files name the folder they were installed into: point them at the prefix.
    for folder in "${folders[@]}"; do
      { grep -rlF "$folder" "$prefix" 2>/dev/null || true; } | xargs -r sed -i "s|$folder|$prefix|g"
    done
    touch "$prefix/.complete"
  fi
fi

if [ $want_qt = 1 ]; then
  qt_folder=$(key_folder qt6-base "$QT_VERSION" "${QT_OPTIONS[@]}")
  build_library qt6-base "$qt_folder" build_qt
fi

if [ $((SECONDS - started)) -gt 1 ]; then
  note "the Windows libraries took $((SECONDS - started)) s"
fi
[ $want_core = 1 ] && printf '%s\n' "$prefix"
[ $want_qt = 1 ] && printf '%s\n' "$qt_folder"
exit 0
