# Builds dice for Debian's s390x (64-bit IBM Z, the one big-endian release architecture) on another
# Debian machine; see cross.cmake. Debian 12's security archive carries no s390x, so no s390x
# library can be installed beside this machine's updated C library: the program and its tests get
# the cross toolchain's own C and C++ runtimes under /usr/s390x-linux-gnu, where qemu is pointed.
set(DICE_CROSS_TRIPLET s390x-linux-gnu)
set(DICE_CROSS_QEMU s390x)
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
# qemu reads QEMU_LD_PREFIX too, which the s390x test preset sets for the programs the tests start.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x-static -L /usr/s390x-linux-gnu)

# The fatal stop declares libdw's functions from elfutils' headers and loads the library itself
# when a listing is asked for, so the build needs the headers alone, and they are the same on every
# architecture: this machine's are offered under a package description of their own, which names
# no library to link. Without libdw at run time the listing gives addresses alone.
if(NOT dice_in_try_compile)
  set(dice_elfutils "${CMAKE_BINARY_DIR}/elfutils-headers")
  file(MAKE_DIRECTORY "${dice_elfutils}/include")
  file(COPY /usr/include/elfutils /usr/include/libelf.h /usr/include/gelf.h DESTINATION "${dice_elfutils}/include")
  file(WRITE "${dice_elfutils}/pkgconfig/libdw.pc"
    "Name: libdw\nDescription: elfutils' libdw headers, for a library loaded at run time\nVersion: 0\n"
    "Cflags: -I${dice_elfutils}/include\nLibs:\n")
  set(ENV{PKG_CONFIG_LIBDIR} "${dice_elfutils}/pkgconfig:$ENV{PKG_CONFIG_LIBDIR}")
endif()
