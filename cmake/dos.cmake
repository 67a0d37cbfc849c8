# The real-mode DOS programs: one 64 KiB segment (tiny model), built freestanding by clang for
# the 386 in 16-bit code, linked by lld into an MZ .EXE (frame/dos/dos.ld writes its header).
#   cmake -S . -B build-dos -DCMAKE_TOOLCHAIN_FILE=cmake/dos.cmake && cmake --build build-dos
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(POUR_DOS ON)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_ASM_COMPILER clang)
set(CMAKE_CXX_COMPILER_TARGET i386-pc-linux-gnu)
# (-idirafter: the kernel headers of the build machine, for the few definitions libstdc++ takes
# from them.)
# -m16: 16-bit code with the 386's operand and address prefixes; no C++ compiler in Debian
# makes code for a strict 8086.
set(POUR_DOS_FLAGS "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-pic -fno-pie -fno-stack-protector -fno-asynchronous-unwind-tables -ffunction-sections -fdata-sections -Os -idirafter /usr/include/x86_64-linux-gnu")
set(CMAKE_CXX_FLAGS_INIT "${POUR_DOS_FLAGS}")
set(CMAKE_ASM_FLAGS_INIT "-m16 -march=i386")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -nostdlib -static -Wl,-m,elf_i386 -Wl,--gc-sections")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
