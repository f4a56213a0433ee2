// SPDX-License-Identifier: Apache-2.0
// Two ways in, chosen by the first byte.
// - Readers as met in the field, their layout, delivery and faults drawn from the input, through
//   the receiver: every tag whose frames all arrive is decoded, and no other tag is, outside
//   the presence a lost or an extra byte hit.
// - Whatever bytes, in whatever pieces and at whatever moments: the pending bytes never exceed
//   a frame, no other slot changes, and after a silence a frame that arrives alone is decoded
//   at once.
#include "core/TagId.h"
#include "detection/FrameReceiver.h"
#include "detection/PassageDetector.h"
#include "support/FakeByteSource.h"
#include "support/FakeClock.h"
#include "support/ReaderStreamModel.h"
#include "support/RecordingDisplay.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace velmora;

namespace {

void Fail(const QString &why)
{
    std::fprintf(stderr, "%s\n", qPrintable(why));
    std::abort();
}

// The scenario and what came out of it, so that a failure found here can be read.
QString Explain(const test::Scenario &s, const test::Outcome &outcome, const QString &broken)
{
    QString text = QStringLiteral("%1\nlayout %2, delivery %3, %4 in presence %5\n")
                       .arg(broken, test::NameOf(s.layout), test::NameOf(s.delivery),
                            test::NameOf(s.fault))
                       .arg(s.faultPresence);
    for (size_t p = 0; p < s.tags.size(); ++p) {
        text += QStringLiteral("presence %1, tag %2, decoded:").arg(p).arg(s.tags[p], 10, 16, QLatin1Char('0'));
        for (qint64 id : outcome.idsPerPresence[p])
            text += QStringLiteral(" %1").arg(id, 10, 16, QLatin1Char('0'));
        text += QLatin1Char('\n');
    }
    for (const test::StreamRead &r : s.reads)
        text += QStringLiteral("%1 ms, presence %2%3: %4\n")
                    .arg(r.atMs)
                    .arg(r.presence)
                    .arg(r.afterOpen ? QStringLiteral(", after open") : QString())
                    .arg(QString::fromLatin1(r.bytes.toHex(' ')));
    return text;
}

void Readers(const std::uint8_t *data, size_t size)
{
    size_t next = 0;
    const test::Draw draw = [&](int n) {
        return next < size ? static_cast<int>(data[next++] % static_cast<unsigned>(n)) : 0;
    };
    const test::Scenario s = test::RandomScenario(draw);
    AppState state;
    state.counterFrequency = 10'000'000;
    state.maxDelayMs = 210;
    state.readers[6].status = SlotOpen;
    test::FakeClock clock;
    test::RecordingDisplay display;
    test::FakeByteSource port;
    FrameReceiver receiver(state, clock, display);
    Trfid &slot = state.readers[6];
    qint64 nowMs = 0;
    const test::Outcome outcome = test::RunReads(s, [&](const test::StreamRead &r) {
        clock.advanceMs(r.atMs - nowMs);
        nowMs = r.atMs;
        if (r.afterOpen)
            slot.sync.portOpened = true;
        // Every tag the label showed, and the present one if a frame of it came.
        std::vector<qint64> ids;
        const qint64 before = slot.lastSeenCounter;
        const qsizetype shown = display.labels[6].history.size();
        port.pending = r.bytes;
        receiver.receive(6, static_cast<int>(r.bytes.size()), port);
        const QStringList &history = display.labels[6].history;
        for (qsizetype k = shown; k < history.size(); ++k)
            ids.push_back(TagIdFromText(history[k].toStdString()).value_or(-1));
        if (ids.empty() && slot.lastSeenCounter != before)
            ids.push_back(slot.tagId);
        return ids;
    });
    if (slot.rxCount < 0 || slot.rxCount >= FrameReceiver::FrameSize)
        Fail(QStringLiteral("pending bytes beyond a frame"));
    if (outcome.idsPerPresence.size() != s.tags.size())
        Fail(QStringLiteral("frames of a presence the scenario does not have"));
    // Not the few-frames bounds of the seeded readers: the fuzzer builds readers whose tag bytes
    // equal what the slot learnt, and after a lost or an extra byte those keep a wrong cut until
    // the reader pauses (readers-wrong-cut-keeps-a-learnt-byte in the corpus).
    if (const QString broken = test::CheckOutcome(s, outcome, false); !broken.isEmpty())
        Fail(Explain(s, outcome, broken));
}

void AnyBytes(const std::uint8_t *data, size_t size)
{
    AppState state;
    state.counterFrequency = 10'000'000;
    state.maxDelayMs = 210;
    for (int n = 1; n <= 8; ++n)
        state.readers[n].status = SlotOpen;
    test::FakeClock clock;
    test::RecordingDisplay display;
    test::FakeByteSource port;
    FrameReceiver receiver(state, clock, display);
    PassageDetector detector(state, clock, display);

    // Each piece: one length byte (0 means a large burst), one byte of milliseconds to wait
    // before it, then that many bytes of the stream, of which the port returns all or, when the
    // wait byte is odd, half (a short read).
    size_t i = 0;
    while (i + 1 < size) {
        size_t len = data[i++];
        const int waitMs = data[i++];
        if (len == 0)
            len = 1500;
        len = std::min(len, size - i);
        if (len == 0)
            break;
        clock.advanceMs(waitMs);
        port.pending = QByteArray(reinterpret_cast<const char *>(data + i), static_cast<qsizetype>(len));
        port.readLimit = waitMs % 2 == 1 ? static_cast<qint64>(len / 2) : -1;
        receiver.receive(5, static_cast<int>(len), port);
        i += len;
        detector.closeTimedOut();
        if (state.readers[5].rxCount < 0 || state.readers[5].rxCount >= FrameReceiver::FrameSize)
            Fail(QStringLiteral("pending bytes beyond a frame"));
    }
    port.readLimit = -1;
    for (int n = 1; n <= 8; ++n) {
        if (n != 5 && (state.readers[n].lastSeenCounter != 0 || state.readers[n].passCount != 0))
            Fail(QStringLiteral("slot %1 changed").arg(n));
    }
    // Whatever came before, a reader's frame alone after a silence is its frame.
    clock.advanceMs(state.maxDelayMs + 1);
    port.pending = test::Frame(0x0123456789);
    receiver.receive(5, 9, port);
    if (state.readers[5].tagId != 0x0123456789 || state.readers[5].rxCount != 0)
        Fail(QStringLiteral("a frame after a silence was not decoded"));
    if (state.tagCount > AppState::TagCapacity)
        Fail(QStringLiteral("tag table overflow"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] % 2 == 0)
        Readers(data + 1, size - 1);
    else
        AnyBytes(data + 1, size - 1);
    return 0;
}
