// SPDX-License-Identifier: Apache-2.0
// Whatever a reader sends, in whatever pieces and at whatever moments: the pending bytes never
// exceed a frame, no other slot changes, and after a silence a frame that arrives alone is
// decoded at once if it fits what the slot has learnt of its reader's frames.
#include "detection/FrameReceiver.h"
#include "detection/PassageDetector.h"
#include "support/FakeByteSource.h"
#include "support/FakeClock.h"
#include "support/RecordingDisplay.h"

#include <cstdint>
#include <cstdlib>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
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
            std::abort();
    }
    port.readLimit = -1;
    for (int n = 1; n <= 8; ++n) {
        if (n != 5 && (state.readers[n].lastSeenCounter != 0 || state.readers[n].passCount != 0))
            std::abort();
    }
    // The envelope bytes as learnt; a frame with those is the slot's own reader's.
    QByteArray frame = test::Frame(0x0123456789);
    const FrameSync &sync = state.readers[5].sync;
    const int envelopeAt[] = {0, 1, 2, 8};
    for (int k = 0; k < FrameSync::EnvelopeBytes; ++k) {
        if (sync.anyAccepted)
            frame[envelopeAt[k]] = static_cast<char>(sync.value[k]);
    }
    clock.advanceMs(state.maxDelayMs + 1);
    port.pending = frame;
    receiver.receive(5, 9, port);
    if (state.readers[5].tagId != 0x0123456789 || state.readers[5].rxCount != 0)
        std::abort();
    if (state.tagCount > AppState::TagCapacity)
        std::abort();
    return 0;
}
