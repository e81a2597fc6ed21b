#include "support/writer.h"

#include "testing/memory_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using support::write_text;
using support::Writer;
using testing_support::file_contents;
using testing_support::memory_file;
using testing_support::ScopedFd;

// A writer whose every write(2) arrives as one message at the other end of a packet socket, so a
// test sees where the writes fell and not only the bytes.
struct PacketWriter {
    ScopedFd sending;
    ScopedFd receiving;
    Writer writer;

    static PacketWriter make()
    {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        return PacketWriter(ends[0], ends[1]);
    }

    // The writer borrows the descriptor that `sending` owns and closes.
    PacketWriter(int send_end, int receive_end)
        : sending(send_end)
        , receiving(receive_end)
        , writer { .fd = send_end, .name = "test" }
    {
    }

    // Takes the waiting packets off the socket, so a second call gives only what was written since
    // the first. MSG_DONTWAIT makes recv fail on an empty queue, which ends the loop.
    std::vector<std::string> writes() const
    {
        std::vector<std::string> received;
        // A packet longer than this would be cut short and its rest lost.
        std::string packet(std::size_t { 64 } * 1024, '\0');
        while (true) {
            ssize_t const size = ::recv(receiving.fd, packet.data(), packet.size(), MSG_DONTWAIT);
            if (size < 0)
                return received;
            received.push_back(packet.substr(0, static_cast<std::size_t>(size)));
        }
    }
};

TEST(Writer, PassesEachLineOnInOneWriteAtOnce)
{
    auto packets = PacketWriter::make();
    write_text(packets.writer, "total: 4, the roll: 4\n");
    write_text(packets.writer, "one\ntwo\n");
    EXPECT_EQ(packets.writes(), (std::vector<std::string> { "total: 4, the roll: 4\n", "one\ntwo\n" }));
}

TEST(Writer, HoldsTextAfterTheLastLineFeedUntilALineEnds)
{
    auto packets = PacketWriter::make();
    write_text(packets.writer, "you rolled ");
    write_text(packets.writer, "a 1");
    EXPECT_EQ(packets.writes(), (std::vector<std::string> {}));
    write_text(packets.writer, " you lost\nyour");
    EXPECT_EQ(packets.writes(), (std::vector<std::string> { "you rolled a 1 you lost\n" }));
    support::flush(packets.writer);
    EXPECT_EQ(packets.writes(), (std::vector<std::string> { "your" }));
}

TEST(Writer, EmptiesAFullBufferBeforeItTakesMore)
{
    auto packets = PacketWriter::make();
    std::string const part(support::WRITER_BUFFER_BYTES - 1, 'a');
    write_text(packets.writer, part);
    // One byte more than fits: the buffer's size less 1, plus 2. The first part goes out and "bc"
    // waits.
    write_text(packets.writer, "bc");
    EXPECT_EQ(packets.writes(), (std::vector<std::string> { part }));
    std::string const huge(3 * support::WRITER_BUFFER_BYTES, 'd');
    // No line feed comes here, yet both texts must go out, "bc" first to keep the order.
    write_text(packets.writer, huge);
    EXPECT_EQ(packets.writes(), (std::vector<std::string> { "bc", huge }));
    std::string const long_line = std::string(2 * support::WRITER_BUFFER_BYTES, 'e') + "\n";
    write_text(packets.writer, long_line);
    EXPECT_EQ(packets.writes(), (std::vector<std::string> { long_line }));
}

TEST(Writer, PassesOnWhatWaitsBeforeALineTooLongForTheBuffer)
{
    auto packets = PacketWriter::make();
    write_text(packets.writer, "you rolled ");
    std::string const long_line = std::string(2 * support::WRITER_BUFFER_BYTES, 'a') + "\n";
    write_text(packets.writer, long_line);
    EXPECT_EQ(packets.writes(), (std::vector<std::string> { "you rolled ", long_line }));
}

TEST(Writer, DiscardsTextForADescriptorNotOpenForWriting)
{
    ScopedFd const read_only(::open("/dev/null", O_RDONLY));
    Writer writer { .fd = read_only.fd, .name = "stdout" };
    write_text(writer, "lost\n");
    EXPECT_EQ(writer.used, 0U);
    // Dropped, not kept back for a stream that may take it later.
    ScopedFd const file(memory_file());
    writer.fd = file.fd;
    write_text(writer, "kept\n");
    EXPECT_EQ(file_contents(file.fd), "kept\n");
}

// A function of its own, since the comma inside the braces would split the arguments of
// EXPECT_EXIT.
void write_to_a_full_device()
{
    ScopedFd const full(::open("/dev/full", O_WRONLY));
    Writer writer { .fd = full.fd, .name = "stdout" };
    write_text(writer, "no room\n");
}

using WriterDeathTest = ::testing::Test;

TEST_F(WriterDeathTest, StopsWhenAWriteFails)
{
    EXPECT_EXIT(write_to_a_full_device(), ::testing::ExitedWithCode(101),
        "\nfailed printing to stdout: No space left on device \\(os error 28\\)\n");
}

}
