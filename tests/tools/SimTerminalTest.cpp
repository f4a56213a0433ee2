// SPDX-License-Identifier: Apache-2.0
#include "reader-sim/SimTerminal.h"
#include "SlaveReader.h"
#include "detection/TagIdentifier.h"

#include <QDeadlineTimer>
#include <gtest/gtest.h>
#include <set>

using namespace velmora;
using namespace velmora::sim;
using velmora::test::SlaveReader;

namespace {

// Fills a simulated reader's pseudo-terminal while nobody reads it, then opens the slave side and
// checks the byte stream that comes out. Tags rise by one per write, so the order and identity of
// the received frames show what was lost. ReadUntil drives the reader in steps of up to 100 ms
// until a condition holds or ten seconds pass, and returns the condition's final value, so data
// from the last step still counts.
template<typename Done> bool ReadUntil(SlaveReader &reader, Done done)
{
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        reader.readFor(100);
    return done();
}

} // namespace

// Nobody reads until the buffer is full: frames are dropped instead of blocking the loop that
// serves every slot, and what does reach the reader is still a sequence of whole frames.
TEST(SimTerminal, AFullBufferDropsFramesAndTheStreamStaysWholeFrames)
{
    QString error;
    const auto terminal = SimTerminal::openPty(&error);
    ASSERT_TRUE(terminal) << error.toStdString();
    EXPECT_TRUE(terminal->path().startsWith(QLatin1String("/dev/pts/")));

    std::set<qint64> sent;
    qint64 dropped = 0;
    qint64 tag = 1;
    // Fifty drops end the loop; the tag limit ends it on a terminal that never fills, and the
    // assertion after it then fails.
    for (; tag < 200000 && dropped < 50; ++tag) {
        const auto result = terminal->write(BuildReaderFrame(tag));
        ASSERT_NE(result, SimTerminal::Write::Failed) << terminal->lastError().toStdString();
        if (result == SimTerminal::Write::Sent)
            sent.insert(tag);
        else
            ++dropped;
    }
    ASSERT_EQ(dropped, 50) << "the write never found the buffer full";

    SlaveReader reader(terminal->path());
    ASSERT_TRUE(reader.isOpen());
    // A frame is 9 bytes, so 100 sent frames mean waiting for at least 900 bytes. Reading them
    // also makes room for the next write, which must not be dropped.
    ASSERT_TRUE(
        ReadUntil(reader, [&] { return reader.bytes.size() >= qsizetype(sent.size()) * 9; }));
    // The largest five-byte id: above every tag of the loop, so it sorts last and pop_back below
    // removes this frame.
    const qint64 last = 0xFFFFFFFFFF;
    EXPECT_EQ(terminal->write(BuildReaderFrame(last)), SimTerminal::Write::Sent);
    ASSERT_TRUE(ReadUntil(reader,
                          [&] {
                              return reader.bytes.size() % 9 == 0 && reader.bytes.size() >= 9
                                  && DecodeFrame(reinterpret_cast<const std::uint8_t *>(
                                                     reader.bytes.constData())
                                                 + reader.bytes.size() - 9)
                                         .tagId
                                  == last;
                          }))
        << reader.bytes.size() << " bytes";

    std::vector<qint64> received;
    for (qsizetype at = 0; at + 9 <= reader.bytes.size(); at += 9) {
        const QByteArray frame = reader.bytes.mid(at, 9);
        // A single missing byte would shift every later frame, so the fixed bytes are checked at
        // each multiple of 9.
        ASSERT_EQ(frame.left(3).toHex(), "020900") << "frame at byte " << at;
        ASSERT_EQ(frame.right(1).toHex(), "03") << "frame at byte " << at;
        received.push_back(
            DecodeFrame(reinterpret_cast<const std::uint8_t *>(frame.constData())).tagId);
    }
    ASSERT_TRUE(std::is_sorted(received.begin(), received.end()));
    received.pop_back(); // the last one
    // Every frame reported sent arrived; at most one more, the one the buffer took in part.
    for (const qint64 t : sent)
        EXPECT_TRUE(std::binary_search(received.begin(), received.end(), t)) << t;
    EXPECT_LE(received.size(), sent.size() + 1);
}
