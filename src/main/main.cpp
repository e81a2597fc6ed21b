#include "console/menus.h"
#include "platform/platform.h"
#include "support/fatal_stop.h"
#include "support/standard_streams.h"
#include "support/writer.h"

#include <cstdlib>
#include <memory>
#include <new>

namespace {

struct FreeInput {
    void operator()(console::Input* input) const
    {
        input->~Input();
        std::free(input);
    }
};

// The input buffer is larger than the smallest stack a user may set a limit to, so it is taken
// from the C library's allocator: operator new would bring in the C++ runtime, which the program
// otherwise does without, and would throw where there is no memory.
std::unique_ptr<console::Input, FreeInput> new_input()
{
    void* const memory = std::malloc(sizeof(console::Input));
    if (memory == nullptr)
        support::fatal_stop({ "memory allocation failed" });
    return std::unique_ptr<console::Input, FreeInput>(::new (memory) console::Input {});
}

}

int main()
{
    support::prepare_standard_streams();
    auto const input = new_input();
    input->fd = platform::STANDARD_INPUT;
    console::main_menu(*input, support::standard_output());
    // Closed rather than left to the exit, so that output a file system lost at the close makes
    // the run fail as a failed write does, not end as a success.
    support::close_stream(support::standard_output());
    return 0;
}
