// Messages are cut on their terminator whatever the reads look like.
#include "machine/DispenserReceiveBuffer.h"

#include <gtest/gtest.h>

namespace qorv {
namespace {

// Feeds the reads one after another into the same buffer and joins what each returns, so a message
// begun in one read and ended in a later one appears once, in its place.
QList<QByteArray> feedAll(DispenserReceiveBuffer& b, const QList<QByteArray>& reads)
{
    QList<QByteArray> frames;
    for (const QByteArray& r : reads)
        frames += b.feed(r);
    return frames;
}

TEST(DispenserReceiveBuffer, SameMessagesWhateverTheReads)
{
    const QByteArray stream = "answerht;45;21;|status;2;ASPIRINA;1;7x4;1;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;"
                              "0;0;0;0;0;|close;12;|";
    const QList<QByteArray> expected = {
        "answerht;45;21;|", "status;2;ASPIRINA;1;7x4;1;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;|",
        "close;12;|"};
    // Every way of cutting the stream in two, byte by byte, and all at once.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        DispenserReceiveBuffer b;
        EXPECT_EQ(feedAll(b, {stream.left(cut), stream.mid(cut)}), expected) << cut;
        EXPECT_EQ(b.pendingSize(), 0);
    }
    DispenserReceiveBuffer bytes;
    QList<QByteArray> oneByOne;
    for (char c : stream)
        oneByOne << QByteArray(1, c);
    EXPECT_EQ(feedAll(bytes, oneByOne), expected);
}

TEST(DispenserReceiveBuffer, AnUnfinishedMessageWaitsForItsEnd)
{
    DispenserReceiveBuffer b;
    EXPECT_TRUE(b.feed("answerht;45").isEmpty());
    // The 11 characters of "answerht;45" wait. The next read completes them and leaves only its
    // own last four.
    EXPECT_EQ(b.pendingSize(), 11);
    EXPECT_EQ(b.feed(";21;|answ"), QList<QByteArray>{"answerht;45;21;|"});
    EXPECT_EQ(b.pendingSize(), 4);
}

TEST(DispenserReceiveBuffer, LineEndsAndEmptyMessagesBetweenMessagesAreDropped)
{
    DispenserReceiveBuffer b;
    // Blanks and line ends are cut from the front of the next message, and a '|' with nothing
    // before it yields no message.
    EXPECT_EQ(b.feed("close;1;|\r\n||  close;2;|"), (QList<QByteArray>{"close;1;|", "close;2;|"}));
}

TEST(DispenserReceiveBuffer, ATextThatNeverEndsIsDroppedNotKept)
{
    DispenserReceiveBuffer b;
    // Four pieces of a quarter of the limit plus one byte pass it by at least one byte, while
    // three stay below.
    const QByteArray junk(DispenserReceiveBuffer::kMaxPending / 4 + 1, 'x');
    for (int i = 0; i < 4; ++i)
        b.feed(junk);
    EXPECT_TRUE(b.takeOverflow());
    EXPECT_EQ(b.pendingSize(), 0);
    // Asking clears the flag, so one overflow is reported once.
    EXPECT_FALSE(b.takeOverflow());
    EXPECT_EQ(b.feed("close;1;|"), QList<QByteArray>{"close;1;|"});
}

} // namespace
} // namespace qorv
