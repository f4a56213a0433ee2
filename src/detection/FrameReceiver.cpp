#include "FrameReceiver.h"

#include "TagIdentifier.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace velmora {

FrameReceiver::FrameReceiver(AppState &state, const Clock &clock, Display &display)
    : m_state(state)
    , m_clock(clock)
    , m_display(display)
{}

void FrameReceiver::ComPortRxChar(int slot, int count, ByteSource &port)
{
    if (slot < 1 || slot > AppState::SlotCount || count < 1)
        return;
    const qint64 now = m_clock.counter();
    const QDateTime nowTime = m_clock.now();
    Trfid &r = m_state.readers[slot];

    // Read first: a failing read leaves the slot exactly as it was.
    std::vector<std::uint8_t> bytes(static_cast<size_t>(count));
    port.read(reinterpret_cast<char *>(bytes.data()), count);

    if (count == FrameSize) {
        std::memcpy(r.rxBuffer.data(), bytes.data(), FrameSize);
        r.rxCount = FrameSize;
    } else {
        // Never write past the buffer: collected bytes that would not fit are dropped first.
        if (r.rxCount < 0 || r.rxCount + count > Trfid::BufferSize)
            r.rxCount = 0;
        const int keep = std::min(count, Trfid::BufferSize);
        std::memcpy(r.rxBuffer.data() + r.rxCount, bytes.data() + (count - keep),
                    static_cast<size_t>(keep));
        r.rxCount += keep;
    }
    if (r.rxCount != FrameSize)
        return;

    const TagIdentifier id = DecodeFrame(r.rxBuffer.data());
    if (id.tagId != r.tagId) {
        r.firstSeenTime = nowTime;
        r.firstSeenCounter = now;
        r.tagId = id.tagId;
        r.idNumber = id.idNumber;
        r.idPrefix = id.idPrefix;
        r.tagText = TagTextOf(r.idPrefix, r.idNumber);
        m_display.setSlotLabel(slot, r.tagText, Colour::Lime);
    }
    r.rxCount = 0;
    r.lastSeenCounter = now;
}

} // namespace velmora
