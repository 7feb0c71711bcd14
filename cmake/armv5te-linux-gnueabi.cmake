# Cross build of overlay.plg alone for the devices' own instruction set: ARMv5TE (XScale)
# with soft float, Debian's arm-linux-gnueabi toolchain. Use with -DOVERLAY_PLUGIN_ONLY=ON:
# the plug-in needs nothing of the device library, whose symbols the device's loader
# resolves when it loads the plug-in. Programs of this build run under qemu-arm -cpu pxa270.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv5te)

set(OVERLAY_TRIPLET arm-linux-gnueabi)
set(CMAKE_C_COMPILER ${OVERLAY_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${OVERLAY_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${OVERLAY_TRIPLET})

set(CMAKE_C_FLAGS_INIT "-march=armv5te -mfloat-abi=soft -marm")
set(CMAKE_CXX_FLAGS_INIT "-march=armv5te -mfloat-abi=soft -marm")

find_program(OVERLAY_QEMU_ARM qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${OVERLAY_QEMU_ARM} -cpu pxa270 -L /usr/${OVERLAY_TRIPLET})
