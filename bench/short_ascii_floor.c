// A floor for reading the typed corpus: less work than a correct reader must do, done as cheaply
// as this machine allows. Line feeds are found 64 bytes at a time, as bits; a line of fewer than
// 16 bytes that is all ASCII is then trimmed, upper-cased and compared with one 16-byte load and
// no branch for each byte. Every other line (a byte outside ASCII, or 16 bytes and more) is passed
// over unread: no UTF-8 check, no upper case, no comparison. Its answers are therefore not dice's,
// and only its time is of use.
#if !defined(__SSE2__)
#error "the floor is written for SSE2, which every x86-64 processor has"
#endif

#include <emmintrin.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#define BUFFER_BYTES (64 * 1024)
#define STEP_BYTES 16
#define BLOCK_BYTES 64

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

// The line feeds of the 64 bytes at `block`, byte i's at bit i.
static uint64_t line_feeds(char const* block)
{
    uint64_t bits = 0;
    for (int step = 0; step < BLOCK_BYTES / STEP_BYTES; ++step) {
        __m128i const lanes = _mm_loadu_si128((__m128i const*)(block + step * STEP_BYTES));
        bits |= (uint64_t)lanes_where(_mm_cmpeq_epi8(lanes, _mm_set1_epi8('\n'))) << (step * STEP_BYTES);
    }
    return bits;
}

// Answers the line of `length` bytes at `line` if it is short ASCII; the buffer holds a whole step
// after it.
static void take_line(char const* line, size_t length)
{
    if (length >= STEP_BYTES)
        return;
    __m128i const lanes = _mm_loadu_si128((__m128i const*)line);
    unsigned const in_line = (1U << length) - 1;
    if ((lanes_where(lanes) & in_line) != 0)
        return;
    __m128i const white_space = _mm_or_si128(_mm_cmpeq_epi8(lanes, _mm_set1_epi8(' ')), in_range(lanes, '\t', 5));
    unsigned const text = ~lanes_where(white_space) & in_line;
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
}

int main(void)
{
    // Room for a whole step past the last byte read.
    static char buffer[BUFFER_BYTES + STEP_BYTES];
    size_t end = 0;
    for (;;) {
        ssize_t const count = read(STDIN_FILENO, buffer + end, BUFFER_BYTES - end);
        if (count < 0)
            return 1;
        if (count == 0)
            return 0;
        end += (size_t)count;
        size_t line = 0;
        for (size_t block = 0; end - block >= BLOCK_BYTES; block += BLOCK_BYTES) {
            for (uint64_t bits = line_feeds(buffer + block); bits != 0; bits &= bits - 1) {
                size_t const line_feed = block + (size_t)__builtin_ctzll(bits);
                take_line(buffer + line, line_feed - line);
                line = line_feed + 1;
            }
        }
        // A line that fills the buffer is far too long to be a command: its bytes so far go.
        line = line == 0 && end == BUFFER_BYTES ? end : line;
        memmove(buffer, buffer + line, end - line);
        end -= line;
    }
}
