// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace velmora::test {

// Readers as they are met in the field: what they put around the tag, how their bytes reach
// the program, and what can go wrong on the line. Builds the reads a slot receives, and says
// which tags the slot must decode from them.
enum class Layout {
    Fixed, // 02 09 00 <tag> 03
    Checksum, // byte 8 the XOR of bytes 0 to 7; successive tags often share it
    Antenna, // byte 2 an antenna number that changes after some tags
    Status, // byte 2 a status number that changes with every frame
    AllChanging, // bytes 0, 1, 2 and 8 different in every frame
};
enum class Delivery {
    WholeFrames, // each frame in a read of its own
    FourFive, // each frame as 4 bytes, then 5
    RandomPieces, // each frame cut anywhere into reads of 1 to 9 bytes (a UART's short reads)
    UsbPackets, // the stream in packets of 10 to 62 bytes that join frames
    OpenedMidFrame, // the port opens while a frame is on the line: its tail, then whole frames
    OpenedMidFrameJoined, // the tail together with the next two frames, then whole frames
};
enum class Fault { None, LostByte, ExtraByte };

QString NameOf(Layout layout);
QString NameOf(Delivery delivery);
QString NameOf(Fault fault);

// Draws a number from 0 to n - 1: from a seeded generator in tests, from the input in a fuzzer.
using Draw = std::function<int(int n)>;

struct StreamRead
{
    qint64 atMs;
    QByteArray bytes;
    int presence; // index into Scenario::tags of the presence these bytes belong to
    bool afterOpen; // the port was opened just before this read
    // Read while the slot cannot yet know where frames begin (the port opened mid-frame and
    // this read joins the tail to whole frames, or follows such a read): may be cut wrong.
    bool settling = false;
};

struct Scenario
{
    Layout layout = Layout::Fixed;
    Delivery delivery = Delivery::WholeFrames;
    Fault fault = Fault::None;
    std::vector<qint64> tags; // one presence each, in order, the reader pausing in between
    int faultPresence = -1; // the presence whose bytes the fault hit
    std::vector<StreamRead> reads;

    // Bytes a presence takes that are not whole frames as sent: the tag of the presence
    // with the fault need not come out.
    [[nodiscard]] bool allFramesArrive(int presence) const { return presence != faultPresence; }
};

// A scenario of `presences` tags (at least 2), frames 20 ms apart, 350 to 500 ms between tags.
Scenario MakeScenario(Layout layout, Delivery delivery, Fault fault, int presences,
                      const Draw &draw);
// Layout, delivery and fault drawn too.
Scenario RandomScenario(const Draw &draw);

// What came out of a slot's frames, per presence of the scenario.
struct Outcome
{
    std::vector<std::vector<qint64>> idsPerPresence; // every frame's identifier, in order
    std::vector<qint64> settlingIds; // those of the settling reads, kept apart
};

// Hands the scenario's reads, in order, to `assemble`, which returns the identifiers of the
// frames it cut from one read, and sorts them by presence.
Outcome RunReads(const Scenario &scenario,
                 const std::function<std::vector<qint64>(const StreamRead &read)> &assemble);

// Frames of the presence with the fault that carry a tag that was not there.
int WrongFrames(const Scenario &scenario, const Outcome &outcome);

// Where each frame arrives in reads of its own, a lost or an extra byte shows at most this many
// frames with a tag that was not there.
constexpr int MostWrongFramesInOwnReads = 3;
// Settling reads show at most this many.
constexpr int MostWrongFramesSettling = 3;

// What the scenario promises: every tag whose frames all arrive is decoded in its presence;
// nothing else is decoded in a presence that the fault did not hit (settling reads apart, a
// few frames); where frames arrive in reads of their own, a few frames of the presence it hit
// at most. Returns what is broken, or an empty text.
// `counted`: also hold the few-frames bounds above, which are what the seeded random readers
// show, not a promise for every input (a fuzzer finds readers that take more).
QString CheckOutcome(const Scenario &scenario, const Outcome &outcome, bool counted = true);

} // namespace velmora::test
