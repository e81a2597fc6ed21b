# Builds dice for Debian's armhf (32-bit ARM with hardware floating point) on
# another Debian machine; see cross.cmake.
set(DICE_CROSS_TRIPLET arm-linux-gnueabihf)
set(DICE_CROSS_QEMU arm)
set(CMAKE_SYSTEM_PROCESSOR arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
