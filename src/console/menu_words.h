#pragma once

#include <array>
#include <string_view>

namespace console {

// Every word a menu answers, in capitals. The menus compare commands with these, the generator of
// word_characters.h lists the characters that upper-case to their letters, and the tests hold the
// reader to them: a new word is added here, then `make unicode-tables` writes the header again.
inline constexpr auto MENU_WORDS = std::to_array<std::string_view>({ "START", "SETTINGS", "PIG" });

}
