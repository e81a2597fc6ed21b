#include "platform/platform.h"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <windows.h>

// Run in a console, which scripts/test-windows-console gives it: the keys are put in the console's
// own input as a person would type them, and standard input is read as the game reads it.
namespace {

void type(std::wstring_view keys)
{
    HANDLE const console = ::GetStdHandle(STD_INPUT_HANDLE);
    std::vector<INPUT_RECORD> records;
    for (wchar_t const key : keys) {
        for (BOOL const down : { TRUE, FALSE }) {
            INPUT_RECORD record {};
            record.EventType = KEY_EVENT;
            record.Event.KeyEvent.bKeyDown = down;
            record.Event.KeyEvent.wRepeatCount = 1;
            record.Event.KeyEvent.wVirtualKeyCode = key == L'\r' ? VK_RETURN : 0;
            record.Event.KeyEvent.uChar.UnicodeChar = key;
            records.push_back(record);
        }
    }
    DWORD written = 0;
    ASSERT_TRUE(::WriteConsoleInputW(console, records.data(), static_cast<DWORD>(records.size()), &written));
    ASSERT_EQ(written, records.size());
}

// What the reads of standard input give, `bytes` at most at a time, until one gives none.
std::string read_all(std::size_t bytes)
{
    std::string text;
    std::vector<char> chunk(bytes);
    while (true) {
        platform::ReadResult const result = platform::read_some(platform::STANDARD_INPUT, chunk);
        EXPECT_EQ(result.error, 0);
        if (result.count == 0 || result.error != 0)
            return text;
        text.append(chunk.data(), result.count);
        if (text.ends_with('\n') && text.size() > 64)
            return text;
    }
}

TEST(WindowsConsole, GivesTypedLinesAsUtf8EndedByALineFeedUntilCtrlZ)
{
    ASSERT_NE(::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), std::array<DWORD, 1> {}.data()), 0)
        << "standard input is not a console";
    struct Row {
        std::wstring keys;
        std::size_t read_bytes;
        std::string text;
    };
    std::vector<Row> const rows = {
        // LATIN SMALL LETTER LONG S, LATIN SMALL LETTER E WITH ACUTE
        { L"\u017Ftart caf\u00E9\r\x1A", 4096, "\u017Ftart caf\u00E9\n" },
        // GRINNING FACE, two units of UTF-16, given two at a time: the pair is split between reads,
        // and so is the carriage return from its line feed.
        { L"a\U0001F600\r\x1A", 6, "a\U0001F600\n" },
        // LATIN SMALL LIGATURE ST, LATIN SMALL LETTER DOTLESS I; Ctrl-Z within a line gives what
        // came before it, then Ctrl-Z again ends the input.
        { L"\uFB06art\rp\u0131g\x1A\x1A", 4096, "\uFB06art\np\u0131g" },
    };
    for (Row const& row : rows) {
        type(row.keys);
        EXPECT_EQ(read_all(row.read_bytes), row.text);
    }
}

}
