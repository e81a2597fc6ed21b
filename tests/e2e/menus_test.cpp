#include "e2e/child_process.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

struct Transcript {
    std::string input;
    std::string expected_output;
    std::vector<std::pair<std::string, std::string>> environment {};
};

std::string const STARTED = BANNER + "Here you go mister!\n" + MODES;

// Runs that end at the end of input, in one menu or the other, and never reach the game.
std::vector<Transcript> const TRANSCRIPTS = {
    { "", BANNER },
    { "start\n", STARTED },
    { "START\n", STARTED },
    { "  sTaRt \t\n", STARTED },
    { "start\r\n", STARTED },
    { "start", STARTED }, // a last line without its line feed
    { "\u017Ftart\n", STARTED }, // LATIN SMALL LETTER LONG S
    { "\uFB06art\n", STARTED }, // LATIN SMALL LIGATURE ST
    // Upper-cased without the rules of any language: in Turkish, which ICU takes from LC_ALL, i
    // would become LATIN CAPITAL LETTER I WITH DOT ABOVE.
    { "\u017Fettings\n", BANNER + "imagine this worked\n", { { "LC_ALL", "tr_TR.UTF-8" } } },
    { "\u00A0start\u3000\n", STARTED }, // NO-BREAK SPACE, IDEOGRAPHIC SPACE
    { "settings\n", BANNER + "imagine this worked\n" },
    { "settings\nSettings\nstart\n",
        BANNER + "imagine this worked\nimagine this worked\nHere you go mister!\n" + MODES },
    // Lines that are no command get no answer at all.
    { "\n\nstart game\npig\nst art\nstartt\n\uFEFFstart\n\u200Bstart\n", BANNER },
    { std::string(100'000, 'x') + "\n" + std::string(70'000, ' ') + "start" + std::string(70'000, ' ') + "\n",
        STARTED },
    // The game-mode menu shows its lines again after every line that is not PIG.
    { "start\nstart\n\nsettings\n", STARTED + MODES + MODES + MODES },
};

TEST(Menus, AnswerEachLineExactlyAndEndWithTheInput)
{
    for (auto const& [input, expected_output, environment] : TRANSCRIPTS) {
        Outcome const outcome = run_dice({ .input = input, .environment = environment });
        EXPECT_EQ(outcome.output, expected_output) << input.substr(0, 80);
        EXPECT_EQ(outcome.error, "") << input.substr(0, 80);
        EXPECT_EQ(outcome.exit_status, 0) << input.substr(0, 80);
    }
}

}
}
