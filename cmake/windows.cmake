# Builds dice for 64-bit Windows with Debian's mingw-w64, whose C library is the system's own
# msvcrt. The posix flavour of the compiler is the one whose C++ library has std::thread, which
# the tests use; the program itself starts no thread of the C++ library and so needs no threads
# library at run time. `scripts/install-windows-deps` installs it, with wine to run the tests and
# NSIS to make the installer; `make test-windows` uses it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(DICE_CROSS_TRIPLET x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER ${DICE_CROSS_TRIPLET}-g++-posix)
# GoogleTest's project asks for C too.
set(CMAKE_C_COMPILER ${DICE_CROSS_TRIPLET}-gcc-posix)
set(CMAKE_RC_COMPILER ${DICE_CROSS_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${DICE_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
