# The part that every Linux cross build shares; the toolchain files beside it
# set PBM2PNTG_TRIPLE (Debian's name for the target, which is also the
# compiler's prefix and the folder of the target's libraries),
# CMAKE_SYSTEM_PROCESSOR and PBM2PNTG_QEMU (the qemu-user program for the
# target), then include this file.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${PBM2PNTG_TRIPLE}-g++)

# Libraries and headers come from the target's tree only; programs from the
# build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${PBM2PNTG_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The target's programs run on this machine under qemu-user, which finds the
# target's dynamic loader and libraries under -L. ctest and the tests that
# start the converter in a child process run them through this command.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PBM2PNTG_QEMU} -L /usr/${PBM2PNTG_TRIPLE})
