# Cross build for 32-bit ARM Linux (hard float) with Debian's arm-linux-gnueabihf toolchain.
# The device library's dependencies are the :armhf multiarch packages; the programs run
# under qemu-user, so ctest starts every test binary through qemu-arm.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(OVERLAY_TRIPLET arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${OVERLAY_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${OVERLAY_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${OVERLAY_TRIPLET})

# -L makes qemu look up the programs' absolute library paths in the cross toolchain's
# target directory first (where the compiler's own libstdc++ lives), then in the machine's.
# The loader and the C library the :armhf packages bring are found in the multiarch
# directories; programs name that loader (the path of an armhf Debian system as well), so
# that it always runs with its own C library rather than with the cross toolchain's copy,
# whose Debian revision may differ.
find_program(OVERLAY_QEMU_ARM qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${OVERLAY_QEMU_ARM} -L /usr/${OVERLAY_TRIPLET})
set(CMAKE_EXE_LINKER_FLAGS_INIT -Wl,--dynamic-linker=/lib/${OVERLAY_TRIPLET}/ld-linux-armhf.so.3)

# No sysroot: the multiarch directories are ordinary paths of the build machine, searched
# through CMAKE_LIBRARY_ARCHITECTURE and the -L/-I paths pkg-config gives.

# pkg-config answers for the target only: the :armhf .pc files and the architecture-free ones.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${OVERLAY_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
