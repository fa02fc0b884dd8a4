# Cross build for 64-bit Arm (Debian arm64, Raspberry Pi OS 64-bit) on an
# amd64 machine: Debian's cross compilers (crossbuild-essential-arm64), the
# :arm64 development packages of the multiarch tree, and qemu-user to run
# the built tests and build-time programs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries and headers of the target come from the multiarch folders
# (/usr/lib/aarch64-linux-gnu, /usr/include); programs from the host.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH / /usr/aarch64-linux-gnu)

# pkg-config answers from the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# Tests, test discovery and build-time programs run under the emulator. It
# finds the loader and libraries of the multiarch tree (/lib/ld-linux-
# aarch64.so.1, the :arm64 packages) by itself; "-L /usr/aarch64-linux-gnu"
# would mix the cross toolchain's C library into them, and some programs
# then spin for ever.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
