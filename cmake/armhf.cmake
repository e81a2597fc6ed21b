# Builds dice for Debian's armhf (32-bit ARM with hardware floating point) on another Debian
# machine, with the cross compiler and the armhf libraries of Debian's multiarch; the tests run
# under qemu-user. `scripts/install-cross-deps armhf` installs all of it; `make test-armhf` uses it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

# Libraries, headers and CMake packages only of the target, found through the multiarch
# directories under /usr; programs only of this machine.
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig")

# The armhf loader and libraries are installed beside this machine's, where qemu finds them
# without a prefix, as the kernel's binfmt_misc entry finds them for a program started directly.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static)

# CPack would otherwise name the package for the architecture of the machine that builds it.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
