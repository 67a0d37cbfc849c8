# Cross build for another Linux machine with Debian's cross compiler, its tests run under
# qemu-user: the portable fast path (aarch64) and a big-endian machine (s390x).
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-cross.cmake -DPOUR_CROSS=aarch64
set(POUR_CROSS "aarch64" CACHE STRING "The machine: aarch64, s390x, ...")
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${POUR_CROSS})
set(CMAKE_C_COMPILER ${POUR_CROSS}-linux-gnu-gcc)  # GoogleTest's build asks for one
set(CMAKE_CXX_COMPILER ${POUR_CROSS}-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${POUR_CROSS}-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Static: qemu then needs no library of the other machine's.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
find_program(QEMU_PROGRAM NAMES qemu-${POUR_CROSS}-static qemu-${POUR_CROSS})
if(QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_PROGRAM})
endif()
