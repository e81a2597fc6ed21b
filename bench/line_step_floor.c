// A floor for any reader that hands the menu one line per call, as dice's does: less work than a
// correct reader must do, done as cheaply as this machine allows. A line is looked at with one
// 16-byte load; if it ends within those bytes and is all ASCII, it is trimmed, upper-cased and
// compared without a branch for each byte. Every other line (a byte outside ASCII, or 16 bytes
// and more) is passed over with memchr: no UTF-8 check, no upper case, no comparison. Its answers
// are therefore not dice's, and only its time is of use.
#if !defined(__SSE2__)
#error "the floor is written for SSE2, which every x86-64 processor has"
#endif

#include <emmintrin.h>
#include <string.h>
#include <unistd.h>

#define BUFFER_BYTES (64 * 1024)
#define STEP_BYTES 16

static const char ANSWER[] = "imagine this worked\n";

// The lanes where `truth` holds, as sixteen bits.
static unsigned lanes_where(__m128i truth)
{
    return (unsigned)_mm_movemask_epi8(truth);
}

// Signed lanes, so a byte is in [low, low + count) exactly when byte - low - 128 < count - 128.
static __m128i in_range(__m128i lanes, char low, int count)
{
    __m128i const shifted = _mm_sub_epi8(lanes, _mm_set1_epi8((char)(low + 128)));
    return _mm_cmplt_epi8(shifted, _mm_set1_epi8((char)(count - 128)));
}

// Takes the line at `line`, which has at least STEP_BYTES bytes after it in the buffer; returns
// its length through the line feed, or 0 when the line feed is not in the buffer.
static size_t take_line(char const* line, char const* end)
{
    __m128i const lanes = _mm_loadu_si128((__m128i const*)line);
    unsigned const line_feeds = lanes_where(_mm_cmpeq_epi8(lanes, _mm_set1_epi8('\n')));
    unsigned const stops = line_feeds | lanes_where(lanes);
    if (stops == 0 || (stops & -stops) != (line_feeds & -line_feeds)) {
        char const* const line_feed = memchr(line, '\n', (size_t)(end - line));
        return line_feed == NULL ? 0 : (size_t)(line_feed - line) + 1;
    }
    unsigned const length = (unsigned)__builtin_ctz(line_feeds);
    __m128i const white_space = _mm_or_si128(_mm_cmpeq_epi8(lanes, _mm_set1_epi8(' ')), in_range(lanes, '\t', 5));
    unsigned const text = ~lanes_where(white_space) & ((1U << length) - 1);
    unsigned const first = text == 0 ? 0 : (unsigned)__builtin_ctz(text);
    unsigned const trimmed = text == 0 ? 0 : 32 - (unsigned)__builtin_clz(text) - first;
    __m128i const upper_case = _mm_sub_epi8(lanes, _mm_and_si128(in_range(lanes, 'a', 26), _mm_set1_epi8(32)));
    char room[2 * STEP_BYTES];
    _mm_storeu_si128((__m128i*)(room + STEP_BYTES - first), upper_case);
    char const* const word = room + STEP_BYTES;
    if (trimmed == 5 && memcmp(word, "START", 5) == 0)
        _exit(0);
    if (trimmed == 8 && memcmp(word, "SETTINGS", 8) == 0 && write(STDOUT_FILENO, ANSWER, sizeof ANSWER - 1) < 0)
        _exit(1);
    return length + 1;
}

int main(void)
{
    // Room for a whole step past the last byte read.
    static char buffer[BUFFER_BYTES + STEP_BYTES];
    size_t begin = 0;
    size_t end = 0;
    for (;;) {
        ssize_t const count = read(STDIN_FILENO, buffer + end, BUFFER_BYTES - end);
        if (count < 0)
            return 1;
        if (count == 0)
            return 0;
        end += (size_t)count;
        for (size_t taken; end - begin >= STEP_BYTES && (taken = take_line(buffer + begin, buffer + end)) != 0;)
            begin += taken;
        // A line that fills the buffer is far too long to be a command.
        begin = begin == 0 && end == BUFFER_BYTES ? end : begin;
        memmove(buffer, buffer + begin, end - begin);
        end -= begin;
        begin = 0;
    }
}
