// Writes the header of the few characters the reader needs to know, from ICU's Unicode data: the
// White_Space characters, and the characters whose full upper case in the root locale is made
// only of the letters of the menu words given as arguments, each with that upper case. A line can
// equal a menu word only if it is made of these, so the program needs nothing else of Unicode.
// From them it also derives what the reader runs: the automaton that holds a line's bytes to the
// words, the letters of which every word holds one, and the tables that tell the bytes of these
// characters, and those that may begin one of those letters, from all others.
//
// usage: make_word_characters WORD... > src/console/word_characters.h

#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr UChar32 LAST_CODE_POINT = 0x10FFFF;

struct Character {
    UChar32 code_point;
    std::string upper_case;
};

std::string encode(UChar32 code_point)
{
    std::string encoded;
    icu::UnicodeString(code_point).toUTF8String(encoded);
    return encoded;
}

std::string upper_case(UChar32 code_point, std::string const& encoded)
{
    char upper[64] {};
    UErrorCode status = U_ZERO_ERROR;
    // "" is the root locale: no language's rules.
    std::int32_t const length = icu::CaseMap::utf8ToUpper("", 0, encoded.data(),
        static_cast<std::int32_t>(encoded.size()), upper, static_cast<std::int32_t>(sizeof upper), nullptr, status);
    if (U_FAILURE(status)) {
        (void)std::fprintf(stderr, "make_word_characters: upper-casing U+%04X failed: %s\n",
            static_cast<unsigned>(code_point), u_errorName(status));
        std::exit(1);
    }
    return { upper, static_cast<std::size_t>(length) };
}

// Upper case made of the menu words' letters, and the words themselves, need no escapes.
std::string literal(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

// What the reader makes of the characters, derived here once rather than by the program.

// A listed character: its UTF-8, and its upper case, " " for white space.
struct Listed {
    std::string bytes;
    std::string upper_case;
};

// What the bytes of a line so far say of it, as a state of the reader's automaton.
struct Progress {
    // The letters taken so far, upper-cased, which begin a menu word.
    std::string letters;
    // White space has followed the letters, which are a whole word.
    bool after_letters = false;
    // The first bytes of a listed character.
    std::string begun;
    // The line equals no word, whatever comes after.
    bool no_word = false;

    bool operator==(Progress const&) const = default;
};

// 1 + the index of the menu word that a line equals when it ends here, or 0.
unsigned word_of(Progress const& progress, std::vector<std::string_view> const& words)
{
    for (std::size_t word = 0; word != words.size(); ++word) {
        if (!progress.no_word && progress.begun.empty() && progress.letters == words[word])
            return static_cast<unsigned>(word + 1);
    }
    return 0;
}

// Takes a whole listed character into the progress of a line.
Progress take(Progress progress, std::string const& upper_case, std::vector<std::string_view> const& words)
{
    if (upper_case == " ") {
        // White space is trimmed before the letters; after them, they must be a whole word.
        progress.no_word = !progress.letters.empty() && word_of(progress, words) == 0;
        progress.after_letters = !progress.letters.empty();
    } else if (progress.after_letters) {
        progress.no_word = true;
    } else {
        progress.letters += upper_case;
        progress.no_word = std::none_of(words.begin(), words.end(),
            [&progress](std::string_view word) { return word.starts_with(progress.letters); });
    }
    return progress.no_word ? Progress { {}, false, {}, true } : progress;
}

struct Automaton {
    // Bytes of no listed character are all in class 0; every other byte has a class of its own.
    std::vector<unsigned> classes = std::vector<unsigned>(0x100);
    // The number of classes, a power of two, so that a state's row is found by a shift.
    unsigned class_count = 0;
    // The next state for each state and class, and 1 + the index of the word a line ending in each
    // state equals, or 0. State 0 is the start of a line, and state 1 no word.
    std::vector<unsigned> next;
    std::vector<unsigned> words;
};

// The smallest automaton that tells the same lines apart: states that no bytes can tell apart, by
// the word a line ending there equals and the states the bytes lead to, are made one. Each state
// takes the number of the first state of its kind, in order, so the first two keep theirs.
Automaton minimised(Automaton const& automaton)
{
    std::size_t const states = automaton.words.size();
    std::vector<unsigned> kind = automaton.words;
    for (std::size_t kinds = 0;;) {
        std::map<std::vector<unsigned>, unsigned> numbers;
        std::vector<unsigned> next_kind;
        for (std::size_t state = 0; state != states; ++state) {
            std::vector<unsigned> signature { kind[state] };
            for (std::size_t byte_class = 0; byte_class != automaton.class_count; ++byte_class)
                signature.push_back(kind[automaton.next[state * automaton.class_count + byte_class]]);
            next_kind.push_back(numbers.emplace(signature, numbers.size()).first->second);
        }
        kind = next_kind;
        if (numbers.size() == kinds)
            break;
        kinds = numbers.size();
    }
    if (kind[0] != 0 || kind[1] != 1) {
        (void)std::fprintf(stderr, "make_word_characters: the start of a line and no word became one state\n");
        std::exit(1);
    }
    Automaton smallest = automaton;
    std::size_t const kinds = *std::max_element(kind.begin(), kind.end()) + std::size_t { 1 };
    smallest.words.assign(kinds, 0);
    smallest.next.assign(kinds * automaton.class_count, 0);
    for (std::size_t state = states; state-- != 0;) {
        smallest.words[kind[state]] = automaton.words[state];
        for (std::size_t byte_class = 0; byte_class != automaton.class_count; ++byte_class) {
            smallest.next[kind[state] * automaton.class_count + byte_class]
                = kind[automaton.next[state * automaton.class_count + byte_class]];
        }
    }
    return smallest;
}

// Each state is followed by each listed character's bytes. A character begun is kept only while
// it can still become one that leaves the line a possible word; any other byte ends in no word.
Automaton automaton_of(std::vector<Listed> const& listed, std::vector<std::string_view> const& words)
{
    Automaton automaton;
    for (auto const& character : listed) {
        for (char const byte : character.bytes)
            automaton.classes[static_cast<unsigned char>(byte)] = 1;
    }
    unsigned count = 0;
    for (auto& byte_class : automaton.classes)
        byte_class = byte_class != 0 ? ++count : 0;
    automaton.class_count = std::bit_ceil(count + 1);

    std::vector<Progress> states { Progress {}, Progress { {}, false, {}, true } };
    for (std::size_t state = 0; state != states.size(); ++state) {
        Progress const from = states[state];
        automaton.words.push_back(word_of(from, words));
        automaton.next.resize(states.size() * automaton.class_count, 1);
        if (from.no_word)
            continue;
        for (auto const& character : listed) {
            if (!character.bytes.starts_with(from.begun))
                continue;
            char const byte = character.bytes[from.begun.size()];
            Progress next = take(Progress { from.letters, from.after_letters, "", false }, character.upper_case, words);
            if (character.bytes.size() > from.begun.size() + 1) {
                if (next.no_word)
                    continue;
                next = from;
                next.begun += byte;
            }
            auto const found = static_cast<std::size_t>(std::find(states.begin(), states.end(), next) - states.begin());
            if (found == states.size())
                states.push_back(next);
            automaton.next.resize(states.size() * automaton.class_count, 1);
            automaton.next[state * automaton.class_count + automaton.classes[static_cast<unsigned char>(byte)]]
                = static_cast<unsigned>(found);
        }
    }
    return minimised(automaton);
}

// Sets of bytes by their two halves: the bytes whose low half is in `lows` and whose high half is in
// `highs`.
struct Halves {
    unsigned lows = 0;
    unsigned highs = 0;
};

// What letting in the bytes costs: each byte in ASCII more than all the others, since it is a
// character by itself, where a byte of another is let into a line only with the rest of its
// character; and nothing for C0, C1 and F5 to FF, at which the reader stops whatever the tables say.
int cost_of(Halves const& halves)
{
    int cost = 0;
    for (unsigned byte = 0; byte <= 0xFF; ++byte) {
        bool const in = ((halves.lows >> (byte & 0x0F)) & (halves.highs >> (byte >> 4)) & 1U) != 0;
        bool const in_utf8 = byte < 0xC0 || (byte >= 0xC2 && byte < 0xF5);
        cost += !in || !in_utf8 ? 0 : byte < 0x80 ? 0x100 : 1;
    }
    return cost;
}

// The letters of which every menu word holds one, and the lead bytes of the listed characters whose
// upper case holds one of them, or a few more. A line without such a byte equals no word, and the
// reader passes it over with no lookup of its own; of all the sets of letters that every word
// holds one of, this is the one whose bytes cost the least, so that the fewest lines are not.
struct Keys {
    std::string letters;
    Halves lead_bytes;
};

Keys keys_of(std::vector<Listed> const& listed, std::vector<std::string_view> const& words)
{
    std::string letters;
    for (auto const word : words) {
        for (char const letter : word) {
            if (letters.find(letter) == std::string::npos)
                letters += letter;
        }
    }
    // Every set of the letters is tried, which is quick for the few of a few words.
    if (letters.size() > 16) {
        (void)std::fprintf(stderr, "make_word_characters: the words have more than 16 letters\n");
        std::exit(1);
    }
    Keys best;
    for (unsigned set = 1; set < 1U << letters.size(); ++set) {
        Keys keys;
        for (std::size_t letter = 0; letter != letters.size(); ++letter) {
            if (((set >> letter) & 1) != 0)
                keys.letters += letters[letter];
        }
        if (!std::all_of(words.begin(), words.end(),
                [&keys](std::string_view word) { return word.find_first_of(keys.letters) != std::string::npos; }))
            continue;
        for (auto const& character : listed) {
            if (character.upper_case.find_first_of(keys.letters) == std::string::npos)
                continue;
            auto const lead = static_cast<unsigned char>(character.bytes[0]);
            keys.lead_bytes.lows |= 1U << (lead & 0x0F);
            keys.lead_bytes.highs |= 1U << (lead >> 4);
        }
        if (best.letters.empty() || cost_of(keys.lead_bytes) < cost_of(best.lead_bytes))
            best = keys;
    }
    return best;
}

// The listed bytes, or a few more, looked up by their two halves: a byte may be one where the
// entries of its low half and of its high half share a bit. Each bit stands for a set of low halves
// and the high halves that have them, and the two sets whose joining costs the least more are
// joined until seven bits hold them. The top bit stands for the keys' lead bytes, which the reader
// gathers as it is.
struct HalfTables {
    std::array<unsigned, 16> low {};
    std::array<unsigned, 16> high {};
};

HalfTables half_tables_of(std::vector<Listed> const& listed, Keys const& keys)
{
    std::array<bool, 0x100> in_set {};
    for (auto const& character : listed) {
        for (char const byte : character.bytes)
            in_set[static_cast<unsigned char>(byte)] = true;
    }
    std::vector<Halves> groups;
    for (unsigned high = 0; high < 16; ++high) {
        unsigned lows = 0;
        for (unsigned low = 0; low < 16; ++low)
            lows |= in_set[high * 16 + low] ? 1U << low : 0U;
        if (lows == 0)
            continue;
        auto group
            = std::find_if(groups.begin(), groups.end(), [lows](Halves const& held) { return held.lows == lows; });
        if (group == groups.end())
            group = groups.insert(group, Halves { lows, 0 });
        group->highs |= 1U << high;
    }
    auto const join = [](Halves const& one, Halves const& other) {
        return Halves { one.lows | other.lows, one.highs | other.highs };
    };
    while (groups.size() > 7) {
        std::array<std::size_t, 2> best {};
        int least = std::numeric_limits<int>::max();
        for (std::size_t first = 0; first != groups.size(); ++first) {
            for (std::size_t second = first + 1; second != groups.size(); ++second) {
                int const more
                    = cost_of(join(groups[first], groups[second])) - cost_of(groups[first]) - cost_of(groups[second]);
                if (more < least) {
                    best = { first, second };
                    least = more;
                }
            }
        }
        groups[best[0]] = join(groups[best[0]], groups[best[1]]);
        groups[best[1]] = groups.back();
        groups.pop_back();
    }
    // The keys' lead bytes take the top bit, after empty sets where fewer than seven are left.
    groups.resize(7);
    groups.push_back(keys.lead_bytes);
    HalfTables tables;
    for (std::size_t bit = 0; bit != groups.size(); ++bit) {
        for (unsigned half = 0; half < 16; ++half) {
            tables.low[half] |= ((groups[bit].lows >> half) & 1U) << bit;
            tables.high[half] |= ((groups[bit].highs >> half) & 1U) << bit;
        }
    }
    return tables;
}

void print_numbers(
    char const* type, char const* name, char const* comment, std::vector<unsigned> const& numbers, std::size_t per_line)
{
    std::printf("\n// %s\n// clang-format off\ninline constexpr std::array<%s, %zu> %s = {", comment, type,
        numbers.size(), name);
    for (std::size_t at = 0; at != numbers.size(); ++at)
        std::printf("%s%u,", at % per_line == 0 ? "\n    " : " ", numbers[at]);
    std::printf("\n};\n// clang-format on\n");
}

enum class UpperCase { Left, Given };

void print_table(char const* name, char const* comment, std::vector<Character> const& characters, UpperCase upper_case)
{
    std::printf("\n// %s\n", comment);
    if (upper_case == UpperCase::Left) {
        std::printf("inline constexpr std::array<char32_t, %zu> %s = {\n", characters.size(), name);
        for (auto const& character : characters)
            std::printf("    0x%04X,\n", static_cast<unsigned>(character.code_point));
        std::printf("};\n");
        return;
    }
    std::printf("inline constexpr std::array<WordCharacter, %zu> %s = { {\n", characters.size(), name);
    for (auto const& character : characters) {
        std::printf("    { 0x%04X, %s },\n", static_cast<unsigned>(character.code_point),
            literal(character.upper_case).c_str());
    }
    std::printf("} };\n");
}

}

int main(int argc, char** argv)
{
    if (argc < 2) {
        (void)std::fprintf(stderr, "usage: make_word_characters WORD... > word_characters.h\n");
        return 2;
    }
    std::vector<std::string_view> const words(argv + 1, argv + argc);
    std::string letters;
    for (auto const word : words)
        letters += word;

    std::vector<Character> white_space;
    std::vector<Character> word_letters;
    for (UChar32 code_point = 0; code_point <= LAST_CODE_POINT; ++code_point) {
        bool const surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
        if (surrogate)
            continue;
        std::string const encoded = encode(code_point);
        if (u_hasBinaryProperty(code_point, UCHAR_WHITE_SPACE)) {
            white_space.push_back({ code_point, "" });
            continue;
        }
        std::string const upper = upper_case(code_point, encoded);
        if (!upper.empty() && upper.find_first_not_of(letters) == std::string::npos)
            word_letters.push_back({ code_point, upper });
    }

    UVersionInfo version {};
    u_getUnicodeVersion(version);
    std::printf("// Generated by tools/make_word_characters.cpp from ICU %s (Unicode %u.%u.%u) for the words",
        U_ICU_VERSION, version[0], version[1], version[2]);
    for (auto const word : words)
        std::printf(" %.*s", static_cast<int>(word.size()), word.data());
    std::printf(
        ".\n// `make unicode-tables` writes it again. Unit tests hold the characters to ICU, and the reader that\n"
        "// runs the tables to the Unicode Character Database, over every scalar value.\n");
    std::printf("\n#pragma once\n\n#include <array>\n#include <cstddef>\n#include <cstdint>\n#include "
                "<string_view>\n\nnamespace console {\n");
    std::printf(
        "\ninline constexpr std::string_view UNICODE_VERSION = \"%u.%u.%u\";\n", version[0], version[1], version[2]);
    std::printf("\ninline constexpr std::array<std::string_view, %zu> MENU_WORDS = {", words.size());
    for (std::size_t i = 0; i < words.size(); ++i)
        std::printf("%s %s", i == 0 ? "" : ",", literal(words[i]).c_str());
    std::printf(" };\n");
    std::printf("\nstruct WordCharacter {\n    char32_t code_point;\n    std::string_view upper_case;\n};\n");
    print_table("WHITE_SPACE", "The characters with the White_Space property, which trimming drops.", white_space,
        UpperCase::Left);
    print_table("WORD_LETTERS",
        "The characters whose full upper case in the root locale is made only of letters of the menu words.",
        word_letters, UpperCase::Given);

    std::vector<Listed> listed;
    for (auto const& character : white_space)
        listed.push_back({ encode(character.code_point), " " });
    for (auto const& character : word_letters)
        listed.push_back({ encode(character.code_point), character.upper_case });
    Automaton const automaton = automaton_of(listed, words);
    std::printf("\n// The reader holds a line to the words by an automaton over its bytes, which moves from one state\n"
                "// to the next by one lookup a byte. The states are what the bytes so far say of the line: 0 is\n"
                "// the start of a line, before any, and 1 a line that equals no word, whatever follows.\n");
    std::printf("inline constexpr std::uint8_t START = 0;\ninline constexpr std::uint8_t NO_WORD = 1;\n");
    print_numbers("std::uint8_t", "BYTE_CLASSES",
        "Each byte's class: 0 for bytes of no character above, and a class of its own for each other.",
        automaton.classes, 16);
    std::printf("\n// The number of classes, and of entries in each row of NEXT_STATE.\n"
                "inline constexpr std::size_t CLASSES = %u;\n",
        automaton.class_count);
    print_numbers(
        "std::uint8_t", "NEXT_STATE", "The state after each state, a row each, and each class.", automaton.next, 32);
    print_numbers("std::uint8_t", "WORD_AT_STATE",
        "For each state, the menu word that a line ending there equals: i for MENU_WORDS[i - 1], or 0 for none.",
        automaton.words, 32);
    Keys const keys = keys_of(listed, words);
    std::printf("\n// The letters of which every menu word holds one: a line with no byte that may begin a character\n"
                "// whose upper case holds one of them equals no word.\n"
                "inline constexpr std::string_view KEY_LETTERS = %s;\n",
        literal(keys.letters).c_str());
    HalfTables const tables = half_tables_of(listed, keys);
    print_numbers("std::uint8_t", "LISTED_LOW",
        "The bytes of the characters above, or a few more, by their two halves: a byte may be one where the\n"
        "// entries of its low half and of its high half share a bit, and may begin a character whose upper\n"
        "// case holds one of KEY_LETTERS where they share the top bit.",
        { tables.low.begin(), tables.low.end() }, 16);
    print_numbers("std::uint8_t", "LISTED_HIGH", "See LISTED_LOW.", { tables.high.begin(), tables.high.end() }, 16);
    std::printf("\n}\n");
    return 0;
}
