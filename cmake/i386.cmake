# Builds dice for Debian's i386 (32-bit x86) on another Debian machine; see cross.cmake.
set(DICE_CROSS_TRIPLET i686-linux-gnu)
set(DICE_CROSS_QEMU i386)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)

# CPack would otherwise name the package for the architecture of the machine that builds it.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
