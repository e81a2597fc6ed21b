#include "support/writer.h"

#include "platform/platform.h"
#include "support/fatal_stop.h"
#include "support/os_error.h"

#include <cstring>

namespace support {

namespace {

// Out of line, so that the writer's own frame stays small.
[[noreturn, gnu::cold]] void stop_on_failed_write(
    Writer const& writer, int error, SourceLocation where = SourceLocation::current())
{
    OsErrorText const description = describe_os_error(error);
    std::string_view const cause = error == platform::WRITE_TOOK_NOTHING
        ? "the stream took none of the bytes written to it"
        : std::string_view(description);
    fatal_stop({ "failed printing to ", writer.name, ": ", cause }, where);
}

// Inlined into write_text and flush, so that a write returns through one function after the system
// call, platform::write_all: on machines that clear the processor's return predictions on the way
// back from the kernel, every function returned from after a system call costs a misprediction,
// and a menu answer is one.
[[gnu::always_inline]] inline void pass_on(Writer const& writer, std::string_view bytes, OnFailure on_failure)
{
    int const error = platform::write_all(writer.fd, bytes);
    // A stream that is not open for writing is a stream that is not there: what is written to it
    // is discarded, as it would be with no stream at all.
    if (error == 0 || platform::is_missing_stream(error) || on_failure == OnFailure::Ignore)
        return;
    stop_on_failed_write(writer, error);
}

[[gnu::always_inline]] inline void flush_waiting(Writer& writer, OnFailure on_failure)
{
    std::string_view const waiting(writer.buffer.data(), writer.used);
    // Emptied before the write, so that the fatal stop's own flush does not try it again.
    writer.used = 0;
    pass_on(writer, waiting, on_failure);
}

}

void flush(Writer& writer, OnFailure on_failure)
{
    flush_waiting(writer, on_failure);
}

void close_stream(Writer& writer)
{
    flush_waiting(writer, OnFailure::Stop);
    // Closed whatever close() answers, so nothing is written to it again, not even by the stop.
    int const fd = writer.fd;
    writer.fd = -1;
    if (int const error = platform::close_stream(fd); error != 0 && !platform::is_missing_stream(error))
        stop_on_failed_write(writer, error);
}

void write_text(Writer& writer, std::string_view text, OnFailure on_failure)
{
    // Whole lines with nothing waiting before them, as a menu's answer is, go on as they are,
    // without a copy into the buffer first.
    if (writer.used == 0 && text.ends_with('\n')) {
        pass_on(writer, text, on_failure);
        return;
    }
    auto const last_line_feed = text.rfind('\n');
    std::string_view complete;
    std::string_view rest = text;
    if (last_line_feed != std::string_view::npos) {
        // Cut without substr, whose check of the place would call into the C++ runtime.
        complete = std::string_view(text.data(), last_line_feed + 1);
        rest.remove_prefix(complete.size());
    }

    if (!complete.empty()) {
        // A line that fits joins what waits, so that it reaches the stream in one write.
        if (complete.size() <= writer.buffer.size() - writer.used) {
            std::memcpy(writer.buffer.data() + writer.used, complete.data(), complete.size());
            writer.used += complete.size();
            flush_waiting(writer, on_failure);
        } else {
            flush_waiting(writer, on_failure);
            pass_on(writer, complete, on_failure);
        }
    }

    if (rest.empty())
        return;
    if (rest.size() > writer.buffer.size() - writer.used)
        flush_waiting(writer, on_failure);
    if (rest.size() > writer.buffer.size()) {
        pass_on(writer, rest, on_failure);
        return;
    }
    std::memcpy(writer.buffer.data() + writer.used, rest.data(), rest.size());
    writer.used += rest.size();
}

Writer& standard_output()
{
    static Writer writer { .fd = platform::STANDARD_OUTPUT, .name = "stdout" };
    return writer;
}

}
