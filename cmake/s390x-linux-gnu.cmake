# Cross-compiles for 64-bit big-endian IBM Z with Debian's cross compiler
# (apt-get install g++-s390x-linux-gnu qemu-user); the programs run under
# qemu-s390x. The s390x preset uses this file.
set(PBM2PNTG_TRIPLE s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(PBM2PNTG_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
