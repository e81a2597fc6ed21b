// The same greeting as minimal_start.c, built as C++ and so loading the C++ runtime, which dice
// loads too; any library dice loads beyond it counts against dice.
#include <string_view>
#include <unistd.h>

int main()
{
    constexpr std::string_view banner = "welcome to the dice rolling game\n"
                                        "Type the following to access related menus\n"
                                        "Start - to start the game\n"
                                        "Settings - to configure language\n";
    return ::write(STDOUT_FILENO, banner.data(), banner.size()) == static_cast<ssize_t>(banner.size()) ? 0 : 1;
}
