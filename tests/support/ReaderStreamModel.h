// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace velmora::test {

// Readers as they are met in the field: what they put around the tag, how their bytes reach
// the program, how tags follow each other, and what can go wrong on the line. Builds the reads
// a slot receives, and says which frames the slot must cut from each.
enum class Layout {
    Fixed, // 02 09 00 <tag> 03
    Checksum, // byte 8 the XOR of bytes 0 to 7; successive tags often share it
    Antenna, // byte 2 an antenna number that changes after some tags
    Status, // byte 2 a status number that changes with every frame
    // Signal strength and a frame counter in bytes 0 and 1, a status in byte 2 that most tags
    // share and some do not (another antenna, a low battery), a checksum in byte 8.
    Signal,
    AllChanging, // bytes 0, 1, 2 and 8 different in every frame
};
enum class Delivery {
    WholeFrames, // each frame in a read of its own
    FourFive, // each frame as 4 bytes, then 5
    RandomPieces, // each frame cut anywhere into reads of 1 to 9 bytes (a UART's short reads)
    UsbPackets, // packets of 10 to 62 bytes that join the frames of a burst (no gap over 60 ms)
    OpenedMidFrame, // the port opens while a frame is on the line: its tail, then whole frames
    OpenedMidFrameJoined, // the tail together with the next two frames, then whole frames
};
enum class Traffic {
    Apart, // the reader pauses 240 to 500 ms between tags
    Following, // the next tag 0 to 190 ms after the last frame, some tags read once
    Alternating, // two tags in the field at once, their frames taking turns
    Mixed, // each tag's gap and kind drawn
};
enum class Fault { None, LostByte, ExtraByte };

QString NameOf(Layout layout);
QString NameOf(Delivery delivery);
QString NameOf(Traffic traffic);
QString NameOf(Fault fault);

// Draws a number from 0 to n - 1: from a seeded generator in tests, from the input in a fuzzer.
using Draw = std::function<int(int n)>;

struct StreamRead
{
    qint64 atMs;
    QByteArray bytes;
    bool afterOpen = false; // the port was opened just before this read
    // The tags of the whole frames as sent whose last byte this read brings: what the slot must
    // cut from it.
    std::vector<qint64> expected;
    // From the read that a lost or an extra byte hit, or the first after the port opened, to the
    // next read of exactly 9 bytes or the first after a pause: the slot may cut these wrong.
    bool unsure = false;
};

struct Scenario
{
    Layout layout = Layout::Fixed;
    Delivery delivery = Delivery::WholeFrames;
    Traffic traffic = Traffic::Apart;
    Fault fault = Fault::None;
    std::vector<qint64> tags; // every tag sent, in order of its first frame
    std::vector<StreamRead> reads;
};

// A scenario of about `presences` tags (at least 2), frames 20 ms apart.
Scenario MakeScenario(Layout layout, Delivery delivery, Traffic traffic, Fault fault, int presences,
                      const Draw &draw);
// Layout, delivery, traffic and fault drawn too.
Scenario RandomScenario(const Draw &draw);

// The identifiers of the frames a slot cut from each read, in order.
using Outcome = std::vector<std::vector<qint64>>;

// Hands the scenario's reads, in order, to `assemble`, which returns the identifiers of the
// frames it cut from one read.
Outcome RunReads(const Scenario &scenario,
                 const std::function<std::vector<qint64>(const StreamRead &read)> &assemble);

// Where each frame arrives in a read of its own, the unsure reads show at most this many frames
// with a tag that was not sent.
constexpr int MostWrongFramesInOwnReads = 3;

// What the scenario promises: every read that is not unsure gives exactly the frames it brings
// whole, as sent; where frames arrive in reads of their own, the unsure reads give at most a
// few frames that were not sent. Returns what is broken, or an empty text.
// `counted`: also hold that bound, which is what the seeded readers show, not a promise for
// every input (a fuzzer finds readers that take more).
QString CheckOutcome(const Scenario &scenario, const Outcome &outcome, bool counted = true);

// The scenario as text, with what came out of each read, so that a failure can be read.
QString Explain(const Scenario &scenario, const Outcome &outcome);

} // namespace velmora::test
