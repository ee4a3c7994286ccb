# Cross-compiles for 32-bit ARM with hardware floating point with Debian's
# cross compiler (apt-get install g++-arm-linux-gnueabihf qemu-user); the
# programs run under qemu-arm. The armhf preset uses this file.
set(PBM2PNTG_TRIPLE arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(PBM2PNTG_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
