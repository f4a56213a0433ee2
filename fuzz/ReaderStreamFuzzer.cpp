// Whatever a reader sends, in whatever pieces: the slot never overflows, no other slot changes,
// and a frame that arrives alone is always decoded.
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

    // Each piece: one length byte (0 means a large burst), then that many bytes of the stream.
    size_t i = 0;
    while (i < size) {
        size_t len = data[i++];
        if (len == 0)
            len = 1500;
        len = std::min(len, size - i);
        if (len == 0)
            break;
        port.pending = QByteArray(reinterpret_cast<const char *>(data + i), static_cast<qsizetype>(len));
        receiver.ComPortRxChar(5, static_cast<int>(len), port);
        i += len;
        clock.advanceMs(len % 300);
        detector.Timer1Timer();
        if (state.readers[5].rxCount < 0 || state.readers[5].rxCount > Trfid::BufferSize)
            std::abort();
    }
    for (int n = 1; n <= 8; ++n) {
        if (n != 5 && (state.readers[n].lastSeenCounter != 0 || state.readers[n].passCount != 0))
            std::abort();
    }
    const QByteArray frame = test::Frame(0x0123456789);
    port.pending = frame;
    receiver.ComPortRxChar(5, 9, port);
    if (state.readers[5].tagId != 0x0123456789 || state.readers[5].rxCount != 0)
        std::abort();
    if (state.tagCount > AppState::TagCapacity)
        std::abort();
    return 0;
}
