# What every cross build of dice shares. Each cmake/<architecture>.cmake names the Debian
# architecture's GNU triplet and qemu's name for it, then includes this: the cross compiler and the
# target's C and C++ runtimes come from Debian's g++-<triplet>, the libraries from Debian's
# multiarch, and the tests run under qemu-user. `scripts/install-cross-deps <architecture>`
# installs all of it; `make test-cross ARCH=<architecture>` uses it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${DICE_CROSS_TRIPLET}-g++)
if(NOT DEFINED DICE_CROSS_MULTIARCH)
  set(DICE_CROSS_MULTIARCH ${DICE_CROSS_TRIPLET})
endif()
set(CMAKE_LIBRARY_ARCHITECTURE ${DICE_CROSS_MULTIARCH})

# Libraries, headers and CMake packages only of the target, found through the multiarch
# directories under /usr; programs only of this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${DICE_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# pkg-config runs in the project alone. CMake's trial builds read this file too, in the same
# process, and leave its environment as the project set it.
get_property(dice_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT dice_in_try_compile)
  set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${DICE_CROSS_MULTIARCH}/pkgconfig:/usr/share/pkgconfig")
endif()

# The target's loader and libraries are installed beside this machine's, where qemu finds them
# without a prefix, as the kernel's binfmt_misc entry finds them for a program started directly.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${DICE_CROSS_QEMU}-static)
