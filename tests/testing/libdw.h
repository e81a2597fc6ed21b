#pragma once

#include <dlfcn.h>

namespace testing_support {

// Whether libdw, which names the frames of the call-stack listing, can be loaded as the program
// loads it. A cross build's target may have none installed (s390x here); the listing then gives
// addresses alone.
inline bool libdw_installed()
{
    void* const libdw = ::dlopen("libdw.so.1", RTLD_NOW | RTLD_LOCAL);
    if (libdw != nullptr)
        ::dlclose(libdw);
    return libdw != nullptr;
}

}
