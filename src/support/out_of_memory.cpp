#include "support/out_of_memory.h"

#include "support/fatal_stop.h"

#include <new>

namespace support {

namespace {

// operator new calls this each time it finds no memory, and would try again after it returns. The
// message is a literal, and the fatal stop builds its report in fixed buffers: nothing here asks
// for the memory that just ran out.
void stop_for_lack_of_memory()
{
    fatal_stop("memory allocation failed");
}

}

void stop_when_memory_runs_out()
{
    std::set_new_handler(stop_for_lack_of_memory);
}

}
