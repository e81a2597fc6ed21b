#pragma once

#include "platform/platform.h"

#include <span>
#include <string_view>

namespace support {

// Reading and writing a stream the same way whatever mode another program left it in, through the
// system's own calls (see platform/platform.h).

using platform::ReadResult;
using platform::WRITE_TOOK_NOTHING;

// Reads at most `into.size()` bytes into `into`, waiting until at least one byte or the end of
// input arrives.
inline ReadResult read_some(int fd, std::span<char> into)
{
    return platform::read_some(fd, into);
}

// Writes all of `bytes`, completing short writes. Returns 0, the error code of the write that
// failed, or WRITE_TOOK_NOTHING; what came before it has been written.
inline int write_all(int fd, std::string_view bytes)
{
    return platform::write_all(fd, bytes);
}

}
