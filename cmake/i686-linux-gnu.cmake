# Cross-compiles for 32-bit x86 with Debian's cross compiler
# (apt-get install g++-i686-linux-gnu qemu-user); the programs run under
# qemu-i386. The i686 preset uses this file.
set(PBM2PNTG_TRIPLE i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(PBM2PNTG_QEMU qemu-i386)
# Under qemu-i386 7.2 a dynamically linked program that forks, as the tests
# do, hangs in the child; linked statically it runs.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
