# Cross-building the Windows program on Debian with MinGW-w64 (x86_64-w64-mingw32, posix threads:
# std::thread and std::mutex need them). The libraries come from the cache that
# tools/windows/build_deps.sh fills; BKF_WINDOWS_DEPS names its folder (the `windows` preset sets it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BKF_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${BKF_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BKF_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${BKF_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${BKF_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${BKF_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_STRIP ${BKF_MINGW_TRIPLE}-strip CACHE FILEPATH "")

# Wine runs the test programs (gtest_discover_tests lists them through it).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# Look for libraries and headers in the MinGW sysroot and the cache only; programs come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${BKF_MINGW_TRIPLE})
# The cache folders come from the environment at the first configure and stay in CMake's cache.
foreach(var IN ITEMS BKF_WINDOWS_DEPS BKF_WINDOWS_QT)
  if(DEFINED ENV{${var}} AND NOT "$ENV{${var}}" STREQUAL "")
    set(${var} "$ENV{${var}}" CACHE PATH "" FORCE)
  endif()
endforeach()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BKF_WINDOWS_DEPS BKF_WINDOWS_QT)
if(BKF_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH "${BKF_WINDOWS_DEPS}")
  list(APPEND CMAKE_PREFIX_PATH "${BKF_WINDOWS_DEPS}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config looks only at the cache's .pc files, never at the host's.
if(BKF_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} "${BKF_WINDOWS_DEPS}/lib/pkgconfig:${BKF_WINDOWS_DEPS}/share/pkgconfig")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "/nonexistent")
endif()
set(ENV{PKG_CONFIG_PATH} "")

# The Qt build in the cache (BKF_WINDOWS_QT) uses the host's moc, rcc and uic, of the same version.
if(BKF_WINDOWS_QT)
  list(APPEND CMAKE_FIND_ROOT_PATH "${BKF_WINDOWS_QT}")
  list(APPEND CMAKE_PREFIX_PATH "${BKF_WINDOWS_QT}")
endif()
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
