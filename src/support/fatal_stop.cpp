#include "support/fatal_stop.h"

#include "platform/platform.h"
#include "support/text.h"
#include "support/writer.h"

#include <cstdint>
#include <cstdlib>

namespace support {

namespace {

// The report is gathered in a fixed buffer and written a line at a time: it may have to be made
// when the process has no memory left to get, and its first lines must be out before the slow
// part, the call-stack listing, begins.

constexpr char const* BACKTRACE_VARIABLE = "DICE_BACKTRACE";
// The mangled name of fatal_stop, whatever its parameters.
constexpr std::string_view FATAL_STOP_SYMBOL_PREFIX = "_ZN7support10fatal_stopE";

// Standard error may be closed or full; the stop goes on either way.
void add(Writer& report, std::string_view text)
{
    write_text(report, text, OnFailure::Ignore);
}

void add_number(Writer& report, std::uint64_t value)
{
    // 20 decimal digits hold any 64-bit value.
    Text<20> digits;
    append(digits, value);
    add(report, digits);
}

// The prefix the build gave every source path: "./" from the project's own prefix map, or another
// that a packager's flags put in its place. The compiler names this file with the same prefix as
// every other, so this file's name gives it, and every path the report shows is cut by it to read
// as the project names it ("src/dice/die.cpp").
std::string_view source_prefix()
{
    constexpr std::string_view THIS_FILE = "src/support/fatal_stop.cpp";
    std::string_view const this_file = SourceLocation::current().file_name();
    if (!this_file.ends_with(THIS_FILE))
        return {};
    return { this_file.data(), this_file.size() - THIS_FILE.size() };
}

void add_source_path(Writer& report, std::string_view path)
{
    if (std::string_view const prefix = source_prefix(); !prefix.empty() && path.starts_with(prefix))
        path.remove_prefix(prefix.size());
    add(report, path);
}

bool call_stack_wanted()
{
    char const* const setting = std::getenv(BACKTRACE_VARIABLE);
    return setting != nullptr && std::string_view(setting) != "0";
}

}

void fatal_stop(std::initializer_list<std::string_view> message, SourceLocation where)
{
    Writer& output = standard_output();
    Writer report { .fd = platform::STANDARD_ERROR, .name = "stderr" };
    add(report, "dice: fatal error in thread 'main' at ");
    add_source_path(report, where.file_name());
    add(report, ":");
    add_number(report, where.line());
    add(report, ":");
    add_number(report, where.column());
    add(report, "\n");
    for (std::string_view const piece : message)
        add(report, piece);
    add(report, "\n");
    if (call_stack_wanted()) {
        // The lines before the listing are out already when it is cut short.
        platform::CallStackListing const listing {
            .first_symbol_prefix = FATAL_STOP_SYMBOL_PREFIX,
            .source_prefix = source_prefix(),
        };
        switch (platform::list_call_stack(report.fd, listing)) {
        case platform::ListingEnd::Finished:
            break;
        case platform::ListingEnd::Failed:
            add(report, "note: listing the call stack failed\n");
            break;
        case platform::ListingEnd::TookTooLong:
            add(report, "note: listing the call stack took too long\n");
            break;
        }
    } else {
        add(report, "note: set DICE_BACKTRACE=1 to list the call stack\n");
    }

    flush(output, OnFailure::Ignore);
    // Nothing else is left to run: no destructor or exit handler has anything to save.
    platform::end_process(FATAL_EXIT_STATUS);
}

}
