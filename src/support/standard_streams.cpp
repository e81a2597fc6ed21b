#include "support/standard_streams.h"

#include "platform/platform.h"
#include "support/fatal_stop.h"
#include "support/os_error.h"

namespace support {

void prepare_standard_streams()
{
    if (auto const [doing, error] = platform::prepare_standard_streams(); error != 0)
        fatal_stop({ doing, ": ", describe_os_error(error) });
}

}
