// SPDX-License-Identifier: Apache-2.0
// Readers whose bytes come as a USB adapter hands them over: packets at its 16 ms latency timer
// that cut frames apart and run them together. Every passage is still recorded once, on its
// slot, with its tag and a duration no shorter than the reader saw it.
#include "RealWindow.h"

#include <algorithm>

using namespace velmora;
using namespace velmora::test;

namespace {

class SplitDelivery : public RealWindow
{
};

} // namespace

TEST_F(SplitDelivery, FramesCutAndJoinedByUsbPacketsGiveEachPassageOnce)
{
    writeScenario(StaggeredScenario(37, 300, 100));
    dir.write(QStringLiteral("velmora.ini"), "[config]\nrfid_max_delay=210\n");
    // Slot 1 repeats every 8 ms, twice per packet; slot 8 every 30 ms.
    ASSERT_NO_FATAL_FAILURE(startSimulator({"--ports", "8", "--scenario", dir.path("scenario.txt"),
                                            "--interval-ms", "8..30", "--delivery", "usb:16",
                                            "--start-delay-ms", "3000", "--linger", "2"}));
    ASSERT_NO_FATAL_FAILURE(openWindow());
    ASSERT_NO_FATAL_FAILURE(clickConnect());

    ASSERT_TRUE(waitFor([this] { return scenarioPlayedOut(); }, 60000))
        << simulator->output().constData() << simulator->errors().constData();
    EXPECT_EQ(simulator->exitCode(), 0);
    triggerAction("Disconnect1");

    // The writer did cut frames and join them, or this shows nothing.
    int cut = 0;
    int joined = 0;
    for (const auto &events : receives) {
        for (const ReceiveEvent &e : events) {
            cut += e.count % FrameReceiver::FrameSize != 0 ? 1 : 0;
            joined += e.count > FrameReceiver::FrameSize ? 1 : 0;
        }
    }
    EXPECT_GT(cut, 0);
    EXPECT_GT(joined, 0);

    const std::vector<TruthPassage> sent = truth();
    ASSERT_EQ(sent.size(), 32u);
    const std::vector<LoggedPassage> lines = logged();
    const DurationCheck duration {210};
    std::vector<bool> used(lines.size(), false);
    double minExcess = 1e9, maxExcess = -1e9;
    qint64 maxLate = 0;
    for (const TruthPassage &t : sent) {
        ASSERT_TRUE(t.whole()) << "connected too late for " << Describe(t).toStdString();
        std::vector<size_t> found;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].slot == t.slot && lines[i].tag == t.tag
                && DurationCheck::firstFrameLateMs(lines[i], t) >= 0
                && DurationCheck::firstFrameLateMs(lines[i], t) <= LatenessBoundMs)
                found.push_back(i);
        }
        if (found.size() != 1) {
            ADD_FAILURE() << "logged " << found.size() << " times: " << Describe(t).toStdString();
            continue;
        }
        const LoggedPassage &p = lines[found[0]];
        used[found[0]] = true;
        const double e = duration.excess(p, t);
        const qint64 late = DurationCheck::firstFrameLateMs(p, t);
        // Stamped late by a packet's wait shortens the duration by as much, never more.
        EXPECT_GT(e, -static_cast<double>(late + 1))
            << p.line.toStdString() << " for " << Describe(t).toStdString();
        EXPECT_LE(e, LatenessBoundMs)
            << p.line.toStdString() << " for " << Describe(t).toStdString();
        minExcess = std::min(minExcess, e);
        maxExcess = std::max(maxExcess, e);
        maxLate = std::max(maxLate, late);
    }
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(used[i]) << "no such passage was sent: " << lines[i].line.toStdString();
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join('\n').toStdString();

    std::printf("[ summary  ] USB packets of 16 ms: %d receive events cut a frame, %d joined "
                "frames; duration - (dwell + time-out) from %.1f to %.1f ms, first frames stamped "
                "up to %lld ms late\n",
                cut, joined, minExcess, maxExcess, static_cast<long long>(maxLate));
}
