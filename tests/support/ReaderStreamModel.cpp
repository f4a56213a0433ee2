// SPDX-License-Identifier: Apache-2.0
#include "ReaderStreamModel.h"

#include <QStringList>

#include <algorithm>

namespace velmora::test {

namespace {

// Builds a stream of tag frames from a source of random draws, cuts it into timed reads and works
// out which tags each read should yield. MakeScenario adds the presences one by one, then damages
// at most one frame, and BuildReads turns the frames into reads with their expected tags. RunReads
// hands these to the assembler being tested, CheckOutcome compares the results and Explain prints
// them. Each draw(n) must lie in 0 to n - 1, and the order of draws is part of the result: the
// same draws give the same scenario.
constexpr qint64 FrameEveryMs = 20;
constexpr int FrameBytes = 9;
// The presence time-out the slots run with: a longer silence is a pause.
constexpr qint64 PauseMs = 210;
// An adapter's packets join bytes that come closer together than this.
constexpr qint64 UsbJoinMs = 60;

struct Sent
{
    QByteArray bytes;
    qint64 tag;
    qint64 atMs;
    // The frame's bytes no longer carry the tag reliably, so BuildReads expects nothing from it.
    bool damaged = false;
};

// What the reader puts around the tag, frame by frame.
struct Envelope
{
    Layout layout;
    // Index of the first presence seen by the second antenna.
    int antennaChangesAt;
    int presence = 0;
    int frameCount = 0;
    char status = '\x40';
};

// Advances the frame counter in `e`, so it must be called once per frame, in sending order.
QByteArray FrameOf(Envelope &e, qint64 tag, const Draw &draw)
{
    QByteArray f(9, '\0');
    f[0] = '\x02';
    f[1] = '\x09';
    f[2] = '\x00';
    // Highest byte first: tag 0x0102030405 puts 01 in f[3] and 05 in f[7].
    for (int i = 0; i < 5; ++i)
        f[3 + i] = static_cast<char>((tag >> (8 * (4 - i))) & 0xFF);
    f[8] = '\x03';
    const int frame = e.frameCount++;
    switch (e.layout) {
    case Layout::Fixed:
    case Layout::Checksum:
        break;
    case Layout::Antenna:
        f[2] = e.presence < e.antennaChangesAt ? '\x01' : '\x02';
        break;
    case Layout::Status:
        f[2] = static_cast<char>(frame & 0xFF);
        break;
    case Layout::Signal:
        f[0] = static_cast<char>(draw(256));
        f[1] = static_cast<char>(frame & 0xFF);
        f[2] = e.status;
        break;
    case Layout::AllChanging:
        for (int i : {0, 1, 2, 8})
            f[i] = static_cast<char>(draw(256));
        break;
    }
    // Runs after the switch because the Signal layout has replaced the first three bytes by then.
    // For a Checksum frame with tag 1 the result is 02 ^ 09 ^ 00 ^ 01 = 0A.
    if (e.layout == Layout::Checksum || e.layout == Layout::Signal) {
        char x = 0;
        for (int i = 0; i < 8; ++i)
            x = static_cast<char>(x ^ f[i]);
        f[8] = x;
    }
    return f;
}

qint64 DrawTag(const Draw &draw)
{
    qint64 tag = 0;
    for (int i = 0; i < 5; ++i)
        tag = (tag << 8) | draw(256);
    // Zero is replaced because NextTag takes a previous tag of 0 as none, and AddPresence a second
    // tag of 0 as no alternation.
    return tag == 0 ? 1 : tag;
}

// The next tag: for a checksum reader, often one whose bytes XOR to the same checksum.
qint64 NextTag(Layout layout, qint64 previous, const Draw &draw)
{
    if (layout == Layout::Checksum && previous != 0 && draw(2) == 0) {
        // XORing the same v into the two lowest bytes cancels out in the checksum, and v is never
        // 0, so the tag does change. With v = 0x10, 0x0102030405 becomes 0x0102031415: 04 ^ 05 and
        // 14 ^ 15 are both 01.
        const qint64 v = 1 + draw(255);
        return previous ^ (v << 8) ^ v;
    }
    // The fallback stays within 40 bits: 5 gives 6, and 0xFFFFFFFFFF wraps round to 1.
    const qint64 tag = DrawTag(draw);
    // A draw that has run out gives the same tag again: the next one then.
    return tag != previous ? tag : (previous % ((qint64(1) << 40) - 1)) + 1;
}

Traffic KindOf(Traffic traffic, const Draw &draw)
{
    // Mixed is settled anew for each presence. The cast needs the three plain kinds to have the
    // values 0 to 2.
    return traffic == Traffic::Mixed ? static_cast<Traffic>(draw(3)) : traffic;
}

// The frames of one tag's stay (two tags' when they alternate); returns the gap to the next.
qint64 AddPresence(Scenario &s, std::vector<Sent> &frames, Envelope &e, qint64 atMs,
                   const Draw &draw)
{
    const Traffic kind = KindOf(s.traffic, draw);
    const qint64 first = NextTag(s.layout, s.tags.empty() ? 0 : s.tags.back(), draw);
    s.tags.push_back(first);
    qint64 second = 0;
    if (kind == Traffic::Alternating) {
        second = NextTag(s.layout, first, draw);
        s.tags.push_back(second);
    }
    // Two to 20 frames, except that one Following stay in four has a single frame.
    const int count = kind == Traffic::Following && draw(4) == 0 ? 1 : 2 + draw(19);
    // Drawn before the frames are built, as one status byte holds for the whole stay.
    e.status = draw(3) == 0 ? static_cast<char>(0x41 + draw(4)) : '\x40';
    for (int k = 0; k < count; ++k) {
        const qint64 tag = second != 0 && k % 2 == 1 ? second : first;
        frames.push_back({FrameOf(e, tag, draw), tag, atMs + k * FrameEveryMs});
    }
    ++e.presence;
    // 240 to 500 ms, beyond PauseMs, so the silence counts as a pause.
    if (kind == Traffic::Apart)
        return 240 + draw(261);
    // Back to back at the reader's interval, or anywhere within the time-out.
    return draw(3) == 0 ? FrameEveryMs : 1 + draw(190);
}

void AddFault(std::vector<Sent> &frames, Fault fault, const Draw &draw)
{
    if (fault == Fault::None)
        return;
    // One byte of one frame is hit, leaving it 8 or 10 bytes long. Every later byte of the stream
    // shifts with it, so this must come before BuildReads works out the offsets. `frames` must not
    // be empty.
    Sent &f = frames[static_cast<size_t>(draw(static_cast<int>(frames.size())))];
    const qsizetype at = draw(static_cast<int>(f.bytes.size()));
    if (fault == Fault::LostByte)
        f.bytes.remove(at, 1);
    else
        f.bytes.insert(at, static_cast<char>(draw(256)));
    f.damaged = true;
}

// A read of bytes [from, to) of the frames laid end to end.
struct Span
{
    qsizetype from;
    qsizetype to;
    qint64 atMs;
};

void CutFrames(std::vector<Span> &spans, qsizetype from, qsizetype to, qint64 atMs, int smallest,
               int largest, const Draw &draw, const std::function<qint64(qsizetype)> &timeOf)
{
    // The last piece is cut short at `to`. Without `timeOf` the pieces come 1 ms apart; with it,
    // each carries the time of its last byte, since a packet can't arrive before its contents were
    // sent.
    for (qsizetype i = from, n = 0; i < to; ++n) {
        const qsizetype end = std::min<qsizetype>(to, i + smallest + draw(largest - smallest + 1));
        spans.push_back({i, end, timeOf ? timeOf(end - 1) : atMs + n});
        i = end;
    }
}

std::vector<Span> Deliver(Delivery delivery, const std::vector<Sent> &frames,
                          const std::vector<qsizetype> &starts, const Draw &draw)
{
    std::vector<Span> spans;
    const auto frameAt = [&](qsizetype byte) {
        // Steps back from the first start beyond the byte. With starts 0, 9, 18, byte 8 gives
        // frame 0 and byte 9 gives frame 1.
        return size_t(std::upper_bound(starts.begin(), starts.end(), byte) - starts.begin() - 1);
    };
    const auto timeOf = [&](qsizetype byte) { return frames[frameAt(byte)].atMs; };
    for (size_t k = 0; k < frames.size(); ++k) {
        const qsizetype from = starts[k];
        // Valid for the last frame too, because `starts` has a closing entry with the stream's
        // length.
        const qsizetype to = starts[k + 1];
        const qint64 at = frames[k].atMs;
        switch (delivery) {
        case Delivery::WholeFrames:
        case Delivery::OpenedMidFrame:
        case Delivery::OpenedMidFrameJoined:
            spans.push_back({from, to, at});
            break;
        case Delivery::FourFive:
            // A damaged frame is split after 4 bytes as well, into 4 + 4 or 4 + 6.
            spans.push_back({from, std::min(to, from + 4), at});
            if (to > from + 4)
                spans.push_back({from + 4, to, at + 1});
            break;
        case Delivery::RandomPieces:
            // The reader idles between frames, so a piece never holds bytes of two.
            CutFrames(spans, from, to, at, 1, FrameBytes, draw, {});
            break;
        case Delivery::UsbPackets:
            // Frames are held back until a gap over UsbJoinMs or the end of the stream. With
            // frames at 1000, 1020 and 1100 ms, the first two go out together.
            if (k + 1 == frames.size() || frames[k + 1].atMs - at > UsbJoinMs) {
                // Spans cover the stream without holes, so the end of the last one is where the
                // held-back frames begin.
                const qsizetype burst = spans.empty() ? 0 : spans.back().to;
                CutFrames(spans, burst, to, at, 10, 62, draw, timeOf);
            }
            break;
        }
    }
    return spans;
}

// Marks the reads the slot may cut wrong: from a fault or an opening to the next sure start.
void MarkUnsure(std::vector<StreamRead> &reads, const std::vector<bool> &hit)
{
    bool unsure = false;
    for (size_t i = 0; i < reads.size(); ++i) {
        // Measured between reads, not frames, since the slot sees only when reads arrive.
        const bool pause = i > 0 && reads[i].atMs - reads[i - 1].atMs > PauseMs;
        // Clearing comes before setting, so a read that is itself hit or follows the opening stays
        // unsure even when it is 9 bytes long or comes after a pause.
        if (!hit[i] && (reads[i].bytes.size() == FrameBytes || pause))
            unsure = false;
        if (hit[i] || reads[i].afterOpen)
            unsure = true;
        reads[i].unsure = unsure;
    }
}

void BuildReads(Scenario &s, const std::vector<Sent> &frames, const QByteArray &tail,
                const Draw &draw)
{
    QByteArray stream;
    std::vector<qsizetype> starts;
    for (const Sent &f : frames) {
        starts.push_back(stream.size());
        stream += f.bytes;
    }
    // Closing entry, so that starts[k + 1] is the end of frame k for the last frame as well.
    starts.push_back(stream.size());
    std::vector<Span> spans = Deliver(s.delivery, frames, starts, draw);
    // The first two frames become one read at the second one's time; the tail goes in front of it
    // below.
    if (s.delivery == Delivery::OpenedMidFrameJoined && spans.size() > 1) {
        spans[1].from = spans[0].from;
        spans.erase(spans.begin());
    }
    std::vector<bool> hit;
    for (const Span &sp : spans) {
        StreamRead r;
        r.atMs = sp.atMs;
        r.bytes = stream.mid(sp.from, sp.to - sp.from);
        bool damaged = false;
        for (size_t k = 0; k < frames.size(); ++k) {
            // A frame is expected from the read that holds its last byte. If frame 9 to 18 is
            // split into reads 0 to 12 and 12 to 18, only the second one yields it.
            const bool ends = starts[k + 1] > sp.from && starts[k + 1] <= sp.to;
            if (ends && !frames[k].damaged)
                r.expected.push_back(frames[k].tag);
            // Any overlap counts here, so every read holding a part of the damaged frame is hit.
            damaged |= frames[k].damaged && starts[k] < sp.to && starts[k + 1] > sp.from;
        }
        hit.push_back(damaged);
        s.reads.push_back(r);
    }
    if (!tail.isEmpty()) {
        if (s.delivery == Delivery::OpenedMidFrame) {
            StreamRead opening;
            opening.atMs = s.reads.front().atMs - 10;
            opening.bytes = tail;
            s.reads.insert(s.reads.begin(), opening);
            // Keeps `hit` in step with `reads`; the opening is made unsure by afterOpen instead.
            hit.insert(hit.begin(), false);
        } else {
            s.reads.front().bytes.prepend(tail);
        }
        s.reads.front().afterOpen = true;
    }
    // Must come last: it relies on the final sizes, times and afterOpen flags.
    MarkUnsure(s.reads, hit);
}

} // namespace

// Explain puts the names from these four overloads in its heading. A value outside the enumerators
// gives an empty string.
QString NameOf(Layout layout)
{
    switch (layout) {
    case Layout::Fixed:
        return QStringLiteral("fixed");
    case Layout::Checksum:
        return QStringLiteral("checksum");
    case Layout::Antenna:
        return QStringLiteral("antenna");
    case Layout::Status:
        return QStringLiteral("status");
    case Layout::Signal:
        return QStringLiteral("signal, counter, status, checksum");
    case Layout::AllChanging:
        return QStringLiteral("all changing");
    }
    return {};
}

QString NameOf(Delivery delivery)
{
    switch (delivery) {
    case Delivery::WholeFrames:
        return QStringLiteral("whole frames");
    case Delivery::FourFive:
        return QStringLiteral("4 + 5");
    case Delivery::RandomPieces:
        return QStringLiteral("random pieces");
    case Delivery::UsbPackets:
        return QStringLiteral("USB packets");
    case Delivery::OpenedMidFrame:
        return QStringLiteral("opened mid-frame");
    case Delivery::OpenedMidFrameJoined:
        return QStringLiteral("opened mid-frame, joined");
    }
    return {};
}

QString NameOf(Traffic traffic)
{
    switch (traffic) {
    case Traffic::Apart:
        return QStringLiteral("tags apart");
    case Traffic::Following:
        return QStringLiteral("tags within the time-out");
    case Traffic::Alternating:
        return QStringLiteral("two tags alternating");
    case Traffic::Mixed:
        return QStringLiteral("mixed traffic");
    }
    return {};
}

QString NameOf(Fault fault)
{
    switch (fault) {
    case Fault::None:
        return QStringLiteral("no fault");
    case Fault::LostByte:
        return QStringLiteral("a lost byte");
    case Fault::ExtraByte:
        return QStringLiteral("an extra byte");
    }
    return {};
}

Scenario MakeScenario(Layout layout, Delivery delivery, Traffic traffic, Fault fault, int presences,
                      const Draw &draw)
{
    Scenario s {layout, delivery, traffic, fault, {}, {}};
    // At least two, so that draw() below gets a bound of 1 or more and the antenna changes after
    // the first presence but no later than the last.
    presences = std::max(presences, 2);
    Envelope e {layout, 1 + draw(presences - 1)};
    std::vector<Sent> frames;
    qint64 atMs = 1000;
    for (int p = 0; p < presences; ++p) {
        const qint64 gap = AddPresence(s, frames, e, atMs, draw);
        // The gap counts from the stay's last frame: three frames from 1000 ms end at 1040, and a
        // gap of 240 starts the next stay at 1280.
        atMs = frames.back().atMs + gap;
    }
    QByteArray tail;
    // One to 8 bytes, never a whole frame, and copied before AddFault can damage the first frame.
    if (delivery == Delivery::OpenedMidFrame || delivery == Delivery::OpenedMidFrameJoined)
        tail = frames.front().bytes.right(1 + draw(8)); // a frame sent before the port opened
    AddFault(frames, fault, draw);
    BuildReads(s, frames, tail, draw);
    return s;
}

Scenario RandomScenario(const Draw &draw)
{
    // Drawn in separate statements because the order in which function arguments are evaluated
    // isn't fixed, and the same draws could then give another scenario. Each bound must match the
    // number of enumerators.
    const auto layout = static_cast<Layout>(draw(6));
    const auto delivery = static_cast<Delivery>(draw(6));
    const auto traffic = static_cast<Traffic>(draw(4));
    const auto fault = static_cast<Fault>(draw(3));
    return MakeScenario(layout, delivery, traffic, fault, 2 + draw(9), draw);
}

Outcome RunReads(const Scenario &scenario,
                 const std::function<std::vector<qint64>(const StreamRead &read)> &assemble)
{
    Outcome outcome;
    // Adds an entry for each read, even an empty one, so that outcome[i] belongs to reads[i].
    for (const StreamRead &r : scenario.reads)
        outcome.push_back(assemble(r));
    return outcome;
}

// Returns an empty string when all is well, otherwise the first mismatch or the count that was too
// high.
QString CheckOutcome(const Scenario &scenario, const Outcome &outcome, bool counted)
{
    const auto hex = [](const std::vector<qint64> &ids) {
        QStringList text;
        for (qint64 id : ids)
            text << QString::number(id, 16);
        return QLatin1Char('[') + text.join(QLatin1Char(' ')) + QLatin1Char(']');
    };
    int notSent = 0;
    for (size_t i = 0; i < scenario.reads.size() && i < outcome.size(); ++i) {
        const StreamRead &r = scenario.reads[i];
        // Sure reads must match exactly, in order and with repeats; an unsure read may yield
        // anything here.
        if (!r.unsure && outcome[i] != r.expected)
            return QStringLiteral("read %1 at %2 ms: cut %3, sent %4")
                .arg(i)
                .arg(r.atMs)
                .arg(hex(outcome[i]), hex(r.expected));
        // Adds 1 for each identifier from an unsure read that matches no tag of the scenario.
        for (qint64 id : outcome[i])
            notSent += r.unsure
                && std::find(scenario.tags.begin(), scenario.tags.end(), id) == scenario.tags.end();
    }
    // The limit applies only where each frame comes in a read of its own; for other deliveries the
    // count is ignored.
    const bool ownReads = scenario.delivery == Delivery::WholeFrames
        || scenario.delivery == Delivery::OpenedMidFrame;
    if (counted && ownReads && notSent > MostWrongFramesInOwnReads)
        return QStringLiteral("%1 frames of tags that were not sent").arg(notSent);
    return {};
}

QString Explain(const Scenario &scenario, const Outcome &outcome)
{
    QString text = QStringLiteral("layout %1, delivery %2, %3, %4\n")
                       .arg(NameOf(scenario.layout), NameOf(scenario.delivery),
                            NameOf(scenario.traffic), NameOf(scenario.fault));
    for (size_t i = 0; i < scenario.reads.size(); ++i) {
        const StreamRead &r = scenario.reads[i];
        text += QStringLiteral("%1 ms%2%3: %4 ->")
                    .arg(r.atMs)
                    .arg(r.afterOpen ? QStringLiteral(", after open") : QString(),
                         r.unsure ? QStringLiteral(", unsure") : QString(),
                         QString::fromLatin1(r.bytes.toHex(' ')));
        // Prints nothing for a read without an outcome. Ten hex digits match the five tag bytes in
        // the dump: 1 shows as 0000000001.
        for (qint64 id : i < outcome.size() ? outcome[i] : std::vector<qint64>())
            text += QStringLiteral(" %1").arg(id, 10, 16, QLatin1Char('0'));
        text += QLatin1Char('\n');
    }
    return text;
}

} // namespace velmora::test
