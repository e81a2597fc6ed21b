# Builds dice for Debian's arm64 (64-bit ARM) on another Debian machine; see cross.cmake.
set(DICE_CROSS_TRIPLET aarch64-linux-gnu)
set(DICE_CROSS_QEMU aarch64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
