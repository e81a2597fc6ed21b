#include "console/menus.h"

#include "dice/clock.h"
#include "dice/pig.h"

namespace console {

void main_menu(Input& input, support::Writer& output)
{
    support::write_text(output, "welcome to the dice rolling game\n");
    support::write_text(output, "Type the following to access related menus\n");
    support::write_text(output, "Start - to start the game\n");
    support::write_text(output, "Settings - to configure language\n");
    // Any other line, an empty one included, gets no answer and no new prompt.
    while (auto const command = read_command(input, "uh oh")) {
        if (command->word == "START") {
            support::write_text(output, "Here you go mister!\n");
            game_mode_menu(input, output);
            return;
        }
        // There are no settings yet: the choice is acknowledged and changes nothing.
        if (command->word == "SETTINGS")
            support::write_text(output, "imagine this worked\n");
    }
}

void game_mode_menu(Input& input, support::Writer& output)
{
    while (true) {
        support::write_text(output, "Select one of the following game modes\n");
        support::write_text(output, "pig\n");
        auto const command = read_command(input, "oopsie");
        if (!command)
            return;
        if (command->word == "PIG") {
            dice::SystemClock clock;
            dice::play_pig(output, clock);
            return;
        }
    }
}

}
