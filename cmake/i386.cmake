# Builds dice for Debian's i386 (32-bit x86) on another Debian machine; see cross.cmake.
set(DICE_CROSS_TRIPLET i686-linux-gnu)
# The compiler is named for the i686 it targets, the libraries for the architecture.
set(DICE_CROSS_MULTIARCH i386-linux-gnu)
set(DICE_CROSS_QEMU i386)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)

# Debian's i386 promises no SSE, and GCC warns that a function returning a 16-byte vector without
# it passes the value otherwise than a build with SSE would. The reader's vectors never leave their
# own source file, so no two builds of a caller can disagree on that.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
