// The least a program can do to answer the menu like dice on ASCII input: the same 64 KiB reads,
// the same trim and upper-casing of each line (ASCII white space and letters only), and the same
// one write for each SETTINGS answer. Ends at START or at the end of input.
#include <string.h>
#include <unistd.h>

#define BUFFER_BYTES (64 * 1024)
#define LONGEST_MATCHABLE_LINE_BYTES 16

static const char BANNER[] = "welcome to the dice rolling game\n"
                             "Type the following to access related menus\n"
                             "Start - to start the game\n"
                             "Settings - to configure language\n";
static const char ANSWER[] = "imagine this worked\n";

static int is_white_space(char byte)
{
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

static int write_all(const char* text, size_t size)
{
    return write(STDOUT_FILENO, text, size) == (ssize_t)size;
}

// 1 for START, 2 for SETTINGS, 0 for any other line.
static int command_of(const char* line, size_t size)
{
    size_t first = 0;
    while (first < size && is_white_space(line[first]))
        ++first;
    while (size > first && is_white_space(line[size - 1]))
        --size;
    if (size - first > LONGEST_MATCHABLE_LINE_BYTES)
        return 0;
    char upper[LONGEST_MATCHABLE_LINE_BYTES];
    size_t length = size - first;
    for (size_t i = 0; i < length; ++i) {
        char byte = line[first + i];
        upper[i] = (char)(byte >= 'a' && byte <= 'z' ? byte - ('a' - 'A') : byte);
    }
    if (length == 5 && memcmp(upper, "START", 5) == 0)
        return 1;
    return length == 8 && memcmp(upper, "SETTINGS", 8) == 0 ? 2 : 0;
}

int main(void)
{
    static char buffer[BUFFER_BYTES];
    size_t begin = 0;
    size_t end = 0;
    // Set while the rest of a line longer than the buffer is passed over.
    int passing_over = 0;
    if (!write_all(BANNER, sizeof BANNER - 1))
        return 1;
    for (;;) {
        char* line_feed = memchr(buffer + begin, '\n', end - begin);
        if (line_feed == NULL) {
            // A line that fills the buffer is far too long to be a command.
            if (begin == 0 && end == BUFFER_BYTES) {
                end = 0;
                passing_over = 1;
            }
            memmove(buffer, buffer + begin, end - begin);
            end -= begin;
            begin = 0;
            ssize_t count = read(STDIN_FILENO, buffer + end, BUFFER_BYTES - end);
            if (count < 0)
                return 1;
            if (count == 0)
                return !passing_over && end > 0 && command_of(buffer, end) == 2 && !write_all(ANSWER, sizeof ANSWER - 1);
            end += (size_t)count;
            continue;
        }
        size_t size = (size_t)(line_feed - (buffer + begin)) + 1;
        int command = passing_over ? 0 : command_of(buffer + begin, size);
        passing_over = 0;
        begin += size;
        if (command == 1)
            return 0;
        if (command == 2 && !write_all(ANSWER, sizeof ANSWER - 1))
            return 1;
    }
}
