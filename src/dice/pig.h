#pragma once

#include "dice/die.h"
#include "support/text.h"
#include "support/writer.h"

#include <chrono>
#include <cstdint>

namespace dice {

// Faces 1 to 6.
inline constexpr UInt128 PIG_DIE_MODULUS = 7;
inline constexpr std::chrono::seconds LOSS_PAUSE_SECONDS { 3 };

// Holds the longest of the lines below, whatever their numbers.
using GameLine = support::Text<48>;

// "total: <total>, the roll: <face>" and a line feed.
GameLine total_line(std::int32_t total, std::int8_t face);
// "you rolled a <face> you lost your points" and a line feed.
GameLine loss_line(std::int8_t face);

// The running total after a throw of `face`. Stops the program if it does not fit.
std::int32_t add_throw(std::int32_t total, std::int8_t face);

// Plays one game of pig: throws the die until a 1 comes up, writing the running total after each
// other throw, then the loss, and pauses LOSS_PAUSE_SECONDS before it returns. Asks the player
// nothing. Stops the program if the total overflows.
template <typename Clock> void play_pig(support::Writer& output, Clock& clock)
{
    std::int32_t total = 0;
    while (true) {
        std::int8_t const face = roll_die(clock, PIG_DIE_MODULUS);
        if (face == 1) {
            support::write_text(output, loss_line(face));
            clock.pause(LOSS_PAUSE_SECONDS);
            return;
        }
        total = add_throw(total, face);
        support::write_text(output, total_line(total, face));
    }
}

}
