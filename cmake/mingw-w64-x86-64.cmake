# Cross build for 64-bit Windows with Debian's MinGW-w64 toolchain, linking against its import
# libraries (gdi32, user32, kernel32). Programs run under the 64-bit Wine through
# tests/platform/wine-run, which gives each run a prefix of its own in a temporary folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(OVERLAY_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${OVERLAY_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${OVERLAY_TRIPLET}-g++)
set(CMAKE_RC_COMPILER ${OVERLAY_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${OVERLAY_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# The compiler's own run-time libraries are linked in, so a program needs no DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/platform/wine-run)
