#include "e2e/child_process.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale.h>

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

enum class Menu { Main, GameMode };

struct LocaleCase {
    Menu menu;
    std::string line;
    // What the program writes once the line is read in that menu, in the root locale.
    std::string answer;
};

std::string const SETTINGS_ANSWER = "imagine this worked\n";
std::string const START_ANSWER = "Here you go mister!\n" + MODES;
// A game's throws come from the clock: only its start is compared.
std::string const GAME_BEGINS;

std::vector<LocaleCase> const LOCALE_CASES = {
    { Menu::Main, "start", START_ANSWER }, { Menu::Main, "SETTINGS", SETTINGS_ANSWER },
    { Menu::Main, "sett\u0131ngs", SETTINGS_ANSWER }, // LATIN SMALL LETTER DOTLESS I
    { Menu::Main, "\u017Ftart", START_ANSWER }, // LATIN SMALL LETTER LONG S
    { Menu::Main, "\uFB06art", START_ANSWER }, // LATIN SMALL LIGATURE ST
    { Menu::GameMode, "pig", GAME_BEGINS }, // in Turkish, i upper-cases to LATIN CAPITAL LETTER I WITH DOT ABOVE
    { Menu::GameMode, "P\u0131G", GAME_BEGINS }, // LATIN SMALL LETTER DOTLESS I
    // Lines that a language's rules would make a word, and the root locale does not.
    { Menu::GameMode, "p\u0130g", MODES }, // LATIN CAPITAL LETTER I WITH DOT ABOVE, in Turkish i's capital
    { Menu::Main, "sett\u0130ngs", "" }, // LATIN CAPITAL LETTER I WITH DOT ABOVE
    { Menu::GameMode, "pi\u0307g", MODES }, // COMBINING DOT ABOVE, which Lithuanian drops after i in upper case
    { Menu::Main, "\u03C3tart", "" }, // GREEK SMALL LETTER SIGMA
};

TEST(Menus, AnswerAlikeInEveryLocale)
{
    DICE_SKIP_UNLESS_POSIX_PROGRAM("locales are POSIX's");
    using namespace std::chrono_literals;
    for (std::string const locale : { "C.UTF-8", "tr_TR.UTF-8", "el_GR.UTF-8" }) {
        // A locale the system lacks would leave the program in the C locale, and prove nothing.
        locale_t const available = ::newlocale(LC_ALL_MASK, locale.c_str(), nullptr);
        // Under an emulator the target's C library may not read this machine's locale archive.
        if (available == locale_t {} && EMULATOR != nullptr)
            GTEST_SKIP() << locale << " cannot be loaded under " << EMULATOR;
        ASSERT_NE(available, locale_t {}) << locale << " is not installed (Debian: locales-all)";
        ::freelocale(available);
        for (auto const& [menu, line, answer] : LOCALE_CASES) {
            std::string const input = (menu == Menu::GameMode ? "start\n" : "") + line + "\n";
            std::string const expected_output = (menu == Menu::GameMode ? STARTED : BANNER) + answer;
            bool const game = menu == Menu::GameMode && answer == GAME_BEGINS;
            Outcome const outcome = run_dice({ .input = input,
                .environment = { { "LC_ALL", locale } },
                // A game is stopped once it has begun.
                .output_lines_wanted = game ? std::optional(lines_of(expected_output).size() + 1) : std::nullopt,
                .kill_after = game ? std::optional(2000ms) : std::nullopt });
            EXPECT_EQ(outcome.output.substr(0, expected_output.size()), expected_output) << locale << ": " << line;
            if (game) {
                std::string const begun = outcome.output.substr(expected_output.size());
                EXPECT_TRUE(begun.starts_with("total: ") || begun.starts_with("you rolled a "))
                    << locale << ": " << line << " began no game: " << begun;
            }
            if (!game) {
                EXPECT_EQ(outcome.output, expected_output) << locale << ": " << line;
            }
        }
    }
}

}
}
