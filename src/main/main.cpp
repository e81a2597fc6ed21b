#include "console/menus.h"
#include "support/standard_streams.h"
#include "support/writer.h"

#include <unistd.h>

int main()
{
    support::prepare_standard_streams();
    console::Input input { .fd = STDIN_FILENO };
    console::main_menu(input, support::standard_output());
    support::flush(support::standard_output());
    return 0;
}
