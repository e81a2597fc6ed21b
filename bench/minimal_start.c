// The least a program can do to greet like dice: one write of the four banner lines, then exit.
#include <unistd.h>

static const char BANNER[] = "welcome to the dice rolling game\n"
                             "Type the following to access related menus\n"
                             "Start - to start the game\n"
                             "Settings - to configure language\n";

int main(void)
{
    return write(STDOUT_FILENO, BANNER, sizeof BANNER - 1) == sizeof BANNER - 1 ? 0 : 1;
}
