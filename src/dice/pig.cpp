#include "dice/pig.h"

#include "support/checked.h"
#include "support/text.h"

namespace dice {

GameLine total_line(std::int32_t total, std::int8_t face)
{
    GameLine line;
    append(line, "total: ");
    append(line, total);
    append(line, ", the roll: ");
    append(line, face);
    append(line, "\n");
    return line;
}

GameLine loss_line(std::int8_t face)
{
    GameLine line;
    append(line, "you rolled a ");
    append(line, face);
    append(line, " you lost your points\n");
    return line;
}

std::int32_t add_throw(std::int32_t total, std::int8_t face)
{
    return support::checked_add(total, std::int32_t { face });
}

}
