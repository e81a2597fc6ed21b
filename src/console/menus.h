#pragma once

#include "console/read_command.h"
#include "support/writer.h"

namespace console {

// The main menu: writes the banner once, then answers SETTINGS and goes on to the game-mode menu
// on START. Returns after the game, or at the end of input.
void main_menu(Input& input, support::Writer& output);

// The game-mode menu: offers the modes on every pass and plays pig on PIG. Returns after the
// game, or at the end of input.
void game_mode_menu(Input& input, support::Writer& output);

}
