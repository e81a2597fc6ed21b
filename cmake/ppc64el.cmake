# Builds dice for Debian's ppc64el (64-bit POWER, little-endian) on another Debian machine;
# see cross.cmake.
set(DICE_CROSS_TRIPLET powerpc64le-linux-gnu)
set(DICE_CROSS_QEMU ppc64le)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
