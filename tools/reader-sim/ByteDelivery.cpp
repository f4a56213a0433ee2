// SPDX-License-Identifier: Apache-2.0
#include "ByteDelivery.h"

#include <algorithm>

namespace velmora::sim {

std::optional<DeliveryMode> ParseDeliveryMode(const QString &text)
{
    const QString kind = text.section(QLatin1Char(':'), 0, 0);
    const QString value = text.section(QLatin1Char(':'), 1);
    const bool hasValue = text.contains(QLatin1Char(':'));
    DeliveryMode mode;
    qint64 highest = 0;
    if (kind == QLatin1String("frames") && !hasValue)
        return mode;
    if (kind == QLatin1String("usb")) {
        mode.kind = DeliveryMode::Kind::Usb;
        mode.ms = 16;
        highest = 255; // what an FTDI latency timer holds
    } else if (kind == QLatin1String("split")) {
        mode.kind = DeliveryMode::Kind::Split;
        bool ok = !hasValue;
        if (hasValue)
            mode.head = value.toInt(&ok);
        return ok && mode.head >= 1 && mode.head <= 8 ? std::optional(mode) : std::nullopt;
    } else if (kind == QLatin1String("pieces")) {
        mode.kind = DeliveryMode::Kind::Pieces;
        mode.ms = 10;
        highest = 1000;
    } else {
        return std::nullopt;
    }
    if (hasValue) {
        bool ok = false;
        mode.ms = value.toLongLong(&ok);
        if (!ok || mode.ms < 1 || mode.ms > highest)
            return std::nullopt;
    }
    return mode;
}

ByteDelivery::ByteDelivery(DeliveryMode mode, qint64 phaseNs, quint64 seed)
    : m_mode(mode)
    , m_tickNs(phaseNs)
    , m_random(seed)
{
}

void ByteDelivery::send(const ReaderFrame &frame, qint64 atNs)
{
    if (m_mode.kind == DeliveryMode::Kind::Frames || m_mode.kind == DeliveryMode::Kind::Split) {
        const int head = m_mode.kind == DeliveryMode::Kind::Split ? m_mode.head : 9;
        for (int i = 0; i < 9; ++i)
            m_bytes.push_back({i < head ? atNs : atNs + 1'000'000, frame[size_t(i)]});
        return;
    }
    // A frame sent while the line still carries the one before follows it.
    qint64 t = std::max(atNs, m_lineFreeNs);
    for (const std::uint8_t b : frame) {
        t += ByteNs;
        m_bytes.push_back({t, b});
    }
    m_lineFreeNs = t;
}

std::optional<qint64> ByteDelivery::nextWriteNs()
{
    if (m_bytes.empty())
        return std::nullopt;
    const qint64 first = m_bytes.front().arrivedNs;
    switch (m_mode.kind) {
    case DeliveryMode::Kind::Frames:
    case DeliveryMode::Kind::Split:
        return first;
    case DeliveryMode::Kind::Usb:
        // The timer runs on whether or not there is data; a packet goes at the first tick after
        // a byte has come in.
        if (m_tickNs < first) {
            const qint64 period = m_mode.ms * 1'000'000;
            m_tickNs += (first - m_tickNs + period - 1) / period * period;
        }
        return m_tickNs;
    case DeliveryMode::Kind::Pieces:
        if (m_tickNs < first)
            m_tickNs
                = first + std::uniform_int_distribution<qint64>(0, m_mode.ms * 1'000'000)(m_random);
        return m_tickNs;
    }
    return std::nullopt;
}

QByteArray ByteDelivery::take(qint64 nowNs)
{
    const std::optional<qint64> due = nextWriteNs();
    if (!due || *due > nowNs)
        return {};
    qsizetype most = 0;
    switch (m_mode.kind) {
    case DeliveryMode::Kind::Frames:
    case DeliveryMode::Kind::Split:
        most = ReaderFrame().size();
        break;
    case DeliveryMode::Kind::Usb:
        most = UsbPacketBytes;
        break;
    case DeliveryMode::Kind::Pieces:
        most = std::uniform_int_distribution<qsizetype>(1, LargestPiece)(m_random);
        break;
    }
    QByteArray out;
    // Up to the bytes in by the write's due time: a late caller does not gather later bytes.
    while (!m_bytes.empty() && out.size() < most && m_bytes.front().arrivedNs <= *due) {
        out.append(static_cast<char>(m_bytes.front().value));
        m_bytes.pop_front();
    }
    if (m_mode.kind == DeliveryMode::Kind::Usb) {
        // A full packet leaves the rest for the next one straight away.
        const bool more = !m_bytes.empty() && m_bytes.front().arrivedNs <= *due;
        m_tickNs = more ? *due : *due + m_mode.ms * 1'000'000;
    }
    return out;
}

} // namespace velmora::sim
