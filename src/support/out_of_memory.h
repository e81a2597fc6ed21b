#pragma once

namespace support {

// From here on, an allocation that finds no memory stops the program with the report "memory
// allocation failed", instead of throwing std::bad_alloc that nothing would catch.
void stop_when_memory_runs_out();

}
