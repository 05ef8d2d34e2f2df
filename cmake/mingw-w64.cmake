# Cross-builds Ostrevin for 64-bit Windows with Debian's mingw-w64 (posix threads); the programs
# and tests run under Wine, which CTest and test discovery use as the emulator.
# With QT6_MINGW_PREFIX (or the variable of that name in the environment) naming a Qt 6 built for
# mingw-w64, the window, the command line and their tests are built too.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT QT6_MINGW_PREFIX AND DEFINED ENV{QT6_MINGW_PREFIX})
  set(QT6_MINGW_PREFIX "$ENV{QT6_MINGW_PREFIX}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QT6_MINGW_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(QT6_MINGW_PREFIX)
  get_filename_component(QT6_MINGW_PREFIX "${QT6_MINGW_PREFIX}" ABSOLUTE)
  # Packages are looked for only below the root path: the Qt folder goes in front of it, and its
  # package files in front of the prefix path. The host tools (moc, rcc, uic) must be of the Qt's
  # own version: the system's suit a 6.4 Qt, a later one needs QT_HOST_PATH naming its own.
  list(PREPEND CMAKE_FIND_ROOT_PATH "${QT6_MINGW_PREFIX}")
  list(PREPEND CMAKE_PREFIX_PATH "${QT6_MINGW_PREFIX}/lib/cmake")
  if(NOT QT_HOST_PATH)
    set(QT_HOST_PATH /usr)
  endif()
  if(NOT QT_HOST_PATH_CMAKE_DIR)
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
  endif()
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static runtimes: the core's programs run in a bare Wine prefix without the mingw DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
find_program(OSTREVIN_WINE_EMULATOR wine REQUIRED)
# Through a wrapper that gives Wine the build folder's own prefix when the caller names none.
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-in-build.sh.in ${CMAKE_BINARY_DIR}/wine-in-build.sh @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-in-build.sh)
