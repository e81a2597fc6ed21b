#include "console/menus.h"
#include "support/standard_streams.h"
#include "support/writer.h"

#include <memory>
#include <unistd.h>

int main()
{
    support::prepare_standard_streams();
    // The input buffer is larger than the smallest stack a user may set a limit to.
    auto const input = std::make_unique<console::Input>();
    input->fd = STDIN_FILENO;
    console::main_menu(*input, support::standard_output());
    support::flush(support::standard_output());
    return 0;
}
