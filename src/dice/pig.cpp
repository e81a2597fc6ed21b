/*
 * Words the lines of a game and keeps its total within 32 bits.
 */
#include "dice/pig.h"

#include "support/checked.h"

namespace dice {

std::string total_line(std::int32_t total, std::int8_t face)
{
    // The face is promoted to int, so it prints as digits, not a character.
    return "total: " + std::to_string(total) + ", the roll: " + std::to_string(face) + "\n";
}

std::string loss_line(std::int8_t face)
{
    return "you rolled a " + std::to_string(face) + " you lost your points\n";
}

std::int32_t add_throw(std::int32_t total, std::int8_t face)
{
    return support::checked_add(total, std::int32_t { face });
}

}
