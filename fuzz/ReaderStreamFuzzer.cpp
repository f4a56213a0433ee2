// SPDX-License-Identifier: Apache-2.0
// Two ways in, chosen by the first byte.
// - Readers as met in the field, their layout, delivery, traffic and faults drawn from the
//   input: every read gives the frames it brings whole, as sent, outside the reads that a lost
//   or an extra byte, or the port's opening, leaves unsure.
// - Whatever bytes, in whatever pieces and at whatever moments: the pending bytes never exceed
//   a frame, no other slot changes, and after a silence a frame that arrives alone is decoded
//   at once.
#include "core/TagId.h"
#include "detection/FrameAssembler.h"
#include "detection/FrameReceiver.h"
#include "detection/PassageDetector.h"
#include "detection/TagIdentifier.h"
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

void Readers(const std::uint8_t *data, size_t size)
{
    size_t next = 0;
    const test::Draw draw = [&](int n) {
        return next < size ? static_cast<int>(data[next++] % static_cast<unsigned>(n)) : 0;
    };
    const test::Scenario s = test::RandomScenario(draw);
    Trfid slot;
    const FrameAssembler::Limits limits {210 * 10'000};
    const test::Outcome outcome = test::RunReads(s, [&](const test::StreamRead &r) {
        if (r.afterOpen)
            slot.sync.footing = FrameSync::Footing::Opened;
        FrameAssembler frames(slot, limits, 1'000'000 + r.atMs * 10'000,
                              reinterpret_cast<const std::uint8_t *>(r.bytes.constData()),
                              r.bytes.size());
        std::vector<qint64> ids;
        while (const std::uint8_t *f = frames.next())
            ids.push_back(DecodeFrame(f).tagId);
        if (slot.rxCount < 0 || slot.rxCount >= FrameAssembler::FrameSize)
            Fail(QStringLiteral("pending bytes beyond a frame"));
        return ids;
    });
    // Not the few-frames bound of the seeded readers: the fuzzer builds readers whose tag bytes
    // equal what the slot learnt.
    if (const QString broken = test::CheckOutcome(s, outcome, false); !broken.isEmpty())
        Fail(broken + QLatin1Char('\n') + test::Explain(s, outcome));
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
        port.pending
            = QByteArray(reinterpret_cast<const char *>(data + i), static_cast<qsizetype>(len));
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
