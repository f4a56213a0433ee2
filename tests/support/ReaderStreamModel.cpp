// SPDX-License-Identifier: Apache-2.0
#include "ReaderStreamModel.h"

#include <algorithm>

namespace velmora::test {

namespace {

constexpr qint64 FrameEveryMs = 20;
constexpr int FrameBytes = 9;

QByteArray FrameOf(Layout layout, qint64 tag, int presence, int antennaChangesAt, int frameCount,
                   const Draw &draw)
{
    QByteArray f(9, '\0');
    f[0] = '\x02';
    f[1] = '\x09';
    f[2] = '\x00';
    for (int i = 0; i < 5; ++i)
        f[3 + i] = static_cast<char>((tag >> (8 * (4 - i))) & 0xFF);
    f[8] = '\x03';
    switch (layout) {
    case Layout::Fixed:
        break;
    case Layout::Checksum: {
        char x = 0;
        for (int i = 0; i < 8; ++i)
            x = static_cast<char>(x ^ f[i]);
        f[8] = x;
        break;
    }
    case Layout::Antenna:
        f[2] = presence < antennaChangesAt ? '\x01' : '\x02';
        break;
    case Layout::Status:
        f[2] = static_cast<char>(frameCount & 0xFF);
        break;
    case Layout::AllChanging:
        for (int i : {0, 1, 2, 8})
            f[i] = static_cast<char>(draw(256));
        break;
    }
    return f;
}

qint64 DrawTag(const Draw &draw)
{
    qint64 tag = 0;
    for (int i = 0; i < 5; ++i)
        tag = (tag << 8) | draw(256);
    return tag == 0 ? 1 : tag;
}

// The next tag: for a checksum reader, often one whose bytes XOR to the same checksum.
qint64 NextTag(Layout layout, qint64 previous, const Draw &draw)
{
    if (layout == Layout::Checksum && previous != 0 && draw(2) == 0) {
        const qint64 v = 1 + draw(255);
        return previous ^ (v << 8) ^ v;
    }
    const qint64 tag = DrawTag(draw);
    // A draw that has run out gives the same tag again: the next one then.
    return tag != previous ? tag : (previous % ((qint64(1) << 40) - 1)) + 1;
}

void Cut(std::vector<StreamRead> &reads, const QByteArray &bytes, qint64 startMs, int presence,
         int smallest, int largest, const Draw &draw)
{
    qsizetype i = 0;
    while (i < bytes.size()) {
        const qsizetype n = smallest + draw(largest - smallest + 1);
        const QByteArray piece = bytes.mid(i, n);
        i += piece.size();
        // A piece goes when its last byte is in.
        reads.push_back({startMs + (i - 1) / 9 * FrameEveryMs, piece, presence, false});
    }
}

} // namespace

QString NameOf(Layout layout)
{
    switch (layout) {
    case Layout::Fixed: return QStringLiteral("fixed");
    case Layout::Checksum: return QStringLiteral("checksum");
    case Layout::Antenna: return QStringLiteral("antenna");
    case Layout::Status: return QStringLiteral("status");
    case Layout::AllChanging: return QStringLiteral("all changing");
    }
    return {};
}

QString NameOf(Delivery delivery)
{
    switch (delivery) {
    case Delivery::WholeFrames: return QStringLiteral("whole frames");
    case Delivery::FourFive: return QStringLiteral("4 + 5");
    case Delivery::RandomPieces: return QStringLiteral("random pieces");
    case Delivery::UsbPackets: return QStringLiteral("USB packets");
    case Delivery::OpenedMidFrame: return QStringLiteral("opened mid-frame");
    case Delivery::OpenedMidFrameJoined: return QStringLiteral("opened mid-frame, joined");
    }
    return {};
}

QString NameOf(Fault fault)
{
    switch (fault) {
    case Fault::None: return QStringLiteral("no fault");
    case Fault::LostByte: return QStringLiteral("a lost byte");
    case Fault::ExtraByte: return QStringLiteral("an extra byte");
    }
    return {};
}

Scenario MakeScenario(Layout layout, Delivery delivery, Fault fault, int presences,
                      const Draw &draw)
{
    Scenario s;
    s.layout = layout;
    s.delivery = delivery;
    s.fault = fault;
    presences = std::max(presences, 2);
    const int antennaChangesAt = 1 + draw(presences - 1);
    if (fault != Fault::None)
        s.faultPresence = draw(presences);
    qint64 startMs = 1000;
    int frameCount = 0;
    for (int p = 0; p < presences; ++p) {
        const qint64 tag = NextTag(layout, s.tags.empty() ? 0 : s.tags.back(), draw);
        s.tags.push_back(tag);
        const int frames = 4 + draw(17);
        std::vector<QByteArray> sent;
        for (int k = 0; k < frames; ++k)
            sent.push_back(FrameOf(layout, tag, p, antennaChangesAt, frameCount++, draw));
        if (p == 0
            && (delivery == Delivery::OpenedMidFrame || delivery == Delivery::OpenedMidFrameJoined)) {
            // The tail of a frame sent before the port opened.
            const QByteArray tail = sent.front().right(1 + draw(8));
            if (delivery == Delivery::OpenedMidFrame) {
                s.reads.push_back({startMs - 10, tail, p, true});
            } else {
                sent[0] = tail + sent[0] + sent[1];
                sent.erase(sent.begin() + 1);
            }
        }
        if (p == s.faultPresence) {
            QByteArray &f = sent[static_cast<size_t>(draw(static_cast<int>(sent.size())))];
            const qsizetype at = draw(static_cast<int>(f.size()));
            if (fault == Fault::LostByte)
                f.remove(at, 1);
            else
                f.insert(at, static_cast<char>(draw(256)));
        }
        QByteArray stream;
        for (const QByteArray &f : sent)
            stream += f;
        switch (delivery) {
        case Delivery::WholeFrames:
        case Delivery::OpenedMidFrame:
        case Delivery::OpenedMidFrameJoined:
            for (size_t k = 0; k < sent.size(); ++k)
                s.reads.push_back({startMs + qint64(k) * FrameEveryMs, sent[k], p, false});
            break;
        case Delivery::FourFive:
            for (size_t k = 0; k < sent.size(); ++k) {
                const qint64 at = startMs + qint64(k) * FrameEveryMs;
                s.reads.push_back({at, sent[k].left(4), p, false});
                s.reads.push_back({at + 1, sent[k].mid(4), p, false});
            }
            break;
        case Delivery::RandomPieces:
            // The reader idles between frames, so a piece never holds bytes of two.
            for (size_t k = 0; k < sent.size(); ++k) {
                std::vector<StreamRead> pieces;
                Cut(pieces, sent[k], 0, p, 1, FrameBytes, draw);
                for (qsizetype n = 0; n < qsizetype(pieces.size()); ++n) {
                    pieces[size_t(n)].atMs = startMs + qint64(k) * FrameEveryMs + n;
                    s.reads.push_back(pieces[size_t(n)]);
                }
            }
            break;
        case Delivery::UsbPackets:
            Cut(s.reads, stream, startMs, p, 10, 62, draw);
            break;
        }
        if (p == 0 && delivery == Delivery::OpenedMidFrameJoined) {
            s.reads[0].afterOpen = true;
            s.reads[0].settling = true;
            if (s.reads.size() > 1)
                s.reads[1].settling = true;
        }
        startMs += qint64(frames) * FrameEveryMs + 350 + draw(151);
    }
    return s;
}

Scenario RandomScenario(const Draw &draw)
{
    const auto layout = static_cast<Layout>(draw(5));
    const auto delivery = static_cast<Delivery>(draw(6));
    const auto fault = static_cast<Fault>(draw(3));
    return MakeScenario(layout, delivery, fault, 2 + draw(9), draw);
}

Outcome RunReads(const Scenario &scenario,
                 const std::function<std::vector<qint64>(const StreamRead &read)> &assemble)
{
    Outcome outcome;
    outcome.idsPerPresence.resize(scenario.tags.size());
    for (const StreamRead &r : scenario.reads) {
        const std::vector<qint64> ids = assemble(r);
        std::vector<qint64> &into = r.settling
            ? outcome.settlingIds
            : outcome.idsPerPresence[static_cast<size_t>(r.presence)];
        into.insert(into.end(), ids.begin(), ids.end());
    }
    return outcome;
}

int WrongFrames(const Scenario &scenario, const Outcome &outcome)
{
    if (scenario.faultPresence < 0)
        return 0;
    const auto p = static_cast<size_t>(scenario.faultPresence);
    return static_cast<int>(std::count_if(outcome.idsPerPresence[p].begin(),
                                          outcome.idsPerPresence[p].end(),
                                          [&](qint64 id) { return id != scenario.tags[p]; }));
}

QString CheckOutcome(const Scenario &scenario, const Outcome &outcome, bool counted)
{
    const auto tagText = [](qint64 id) { return QString::number(id, 16); };
    const bool ownReads = scenario.delivery == Delivery::WholeFrames
        || scenario.delivery == Delivery::OpenedMidFrame;
    if (counted && ownReads && WrongFrames(scenario, outcome) > MostWrongFramesInOwnReads)
        return QStringLiteral("%1 frames of presence %2 show another tag")
            .arg(WrongFrames(scenario, outcome))
            .arg(scenario.faultPresence);
    const auto settlingWrong = std::count_if(
        outcome.settlingIds.begin(), outcome.settlingIds.end(),
        [&](qint64 id) { return id != scenario.tags.front(); });
    if (counted && scenario.faultPresence != 0 && settlingWrong > MostWrongFramesSettling)
        return QStringLiteral("%1 frames of the reads after the port opened show another tag")
            .arg(settlingWrong);
    for (size_t p = 0; p < scenario.tags.size(); ++p) {
        const qint64 tag = scenario.tags[p];
        const std::vector<qint64> &ids = outcome.idsPerPresence[p];
        if (scenario.allFramesArrive(static_cast<int>(p))
            && std::find(ids.begin(), ids.end(), tag) == ids.end())
            return QStringLiteral("presence %1: tag %2 never decoded").arg(p).arg(tagText(tag));
        if (static_cast<int>(p) == scenario.faultPresence)
            continue;
        for (qint64 id : ids) {
            if (id != tag)
                return QStringLiteral("presence %1 of tag %2: tag %3 decoded")
                    .arg(p)
                    .arg(tagText(tag), tagText(id));
        }
    }
    return {};
}

} // namespace velmora::test
