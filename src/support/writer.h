#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace support {

inline constexpr std::size_t WRITER_BUFFER_BYTES = 1024;

enum class OnFailure {
    Stop,
    Ignore,
};

// A line-buffered writer on a stream (see platform/platform.h). Text through the last line feed of each write
// goes on to the descriptor at once, so every line is visible as soon as it is complete; text
// after it waits in the buffer.
struct Writer {
    int fd = -1;
    // Names the stream in failure reports: "failed printing to stdout: ...".
    std::string_view name;
    std::array<char, WRITER_BUFFER_BYTES> buffer {};
    std::size_t used = 0;
};

// Writes `text` line-buffered, waiting as long as the descriptor is not ready (see write_all). A
// failed write stops the program, unless `on_failure` says to go on or the descriptor is not open
// for writing at all: then the text is discarded, as for a missing stream.
void write_text(Writer& writer, std::string_view text, OnFailure on_failure = OnFailure::Stop);

// Passes on whatever waits in the buffer.
void flush(Writer& writer, OnFailure on_failure = OnFailure::Stop);

// Passes on whatever waits in the buffer and closes the descriptor. A failure to close is a
// failed write, as for a file system that reports a delayed write error only then (NFS, FUSE);
// a descriptor that is not open is a stream that is not there.
void close_stream(Writer& writer);

// Standard output is one per process, so its writer is the one object the whole program shares:
// everything else is passed as a parameter. The fatal stop reaches it here to empty it.
Writer& standard_output();

}
