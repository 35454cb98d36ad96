# Cross build for 32-bit Windows with Debian's mingw-w64 (posix threading model:
# GoogleTest and std::mutex need it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(LUMENFALL_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER   ${LUMENFALL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUMENFALL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER  ${LUMENFALL_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL      ${LUMENFALL_MINGW_PREFIX}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${LUMENFALL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test executables run under wine through this wrapper (see tests/wine-run).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/wine-run)
