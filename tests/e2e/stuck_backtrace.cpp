#include <unistd.h>

// Preloaded into the program, this takes the place of the C library's backtrace(3) and never
// returns, as a call-stack listing stuck on a hung file system would not.
extern "C" int backtrace(void** /*frames*/, int /*size*/)
{
    while (true)
        ::pause();
}
