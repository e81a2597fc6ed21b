#pragma once

#include <cstdint>
#include <version>
// libc++ 14, the C++ library of macOS and the BSDs, has no such header yet.
#if __has_include(<source_location>)
#include <source_location>
#endif

namespace support {

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
// Clang 14 reading libstdc++ 12 has no std::source_location, because the library builds it on a
// builtin that Clang gained only later, and libc++ 14 has none at all. The older builtins give the
// same three facts.
struct SourceLocation {
    static constexpr SourceLocation current(char const* file = __builtin_FILE(),
        std::uint_least32_t line = __builtin_LINE(), std::uint_least32_t column = __builtin_COLUMN()) noexcept
    {
        SourceLocation location;
        location.file_ = file;
        location.line_ = line;
        location.column_ = column;
        return location;
    }
    constexpr char const* file_name() const noexcept { return file_; }
    constexpr std::uint_least32_t line() const noexcept { return line_; }
    constexpr std::uint_least32_t column() const noexcept { return column_; }

private:
    char const* file_ = "";
    std::uint_least32_t line_ = 0;
    std::uint_least32_t column_ = 0;
};
#endif

}
