// SPDX-License-Identifier: Apache-2.0
// Serial bytes to files through the real window: simulated readers on pseudo-terminals, the real
// serial ports and clock, the hourly file, the tag list and the settings file.
#include "RealWindow.h"

#include <QMap>
#include <algorithm>

using namespace velmora;
using namespace velmora::test;

namespace {

// Lines of each section of an INI text, keyed by the section's name as written.
QMap<QString, QStringList> IniSections(const QByteArray &ini)
{
    QMap<QString, QStringList> sections;
    QString current;
    for (QString line : QString::fromLatin1(ini).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
            current = line.mid(1, line.size() - 2);
        else
            sections[current] << line;
    }
    return sections;
}

class WholeChain : public RealWindow
{
};

} // namespace

TEST_F(WholeChain, EveryPassageOfEightReadersReachesTheHourFileOnceWithItsDuration)
{
    // Closings of different slots interleave.
    writeScenario(StaggeredScenario(53, 100, 1000));
    dir.write(QStringLiteral("velmora.ini"), "[config]\nrfid_max_delay=210\n");
    // Time to open the window and connect before the first frame.
    ASSERT_NO_FATAL_FAILURE(
        startSimulator({"--ports", "8", "--scenario", dir.path("scenario.txt"), "--interval-ms",
                        "20", "--start-delay-ms", "3000", "--linger", "2"}));
    const QStringList devices = IniSections(dir.read(QStringLiteral("velmora.ini")))["devices"];
    ASSERT_EQ(devices.size(), 8) << dir.read(QStringLiteral("velmora.ini")).constData();

    ASSERT_NO_FATAL_FAILURE(openWindow());
    ASSERT_NO_FATAL_FAILURE(clickConnect());
    ASSERT_EQ(form->state().maxDelayMs, 210);

    ASSERT_TRUE(waitFor([this] { return scenarioPlayedOut(); }, 60000))
        << "simulator " << (simulator->running() ? "running" : "done") << "\n"
        << simulator->output().constData() << simulator->errors().constData();
    EXPECT_EQ(simulator->exitCode(), 0);
    EXPECT_TRUE(simulator->output().contains("done: 32 passages"))
        << simulator->output().constData();
    triggerAction("Disconnect1");
    EXPECT_FALSE(form->state().logDirty);
    EXPECT_EQ(dir.read(QStringLiteral("velmora-journal.txt")), QByteArray());

    const std::vector<TruthPassage> sent = truth();
    ASSERT_EQ(sent.size(), 32u);
    for (const TruthPassage &t : sent)
        ASSERT_TRUE(t.whole()) << "connected too late for " << Describe(t).toStdString();

    const QStringList files = PassageFiles(dir.path());
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    const std::vector<LoggedPassage> lines = logged();
    ASSERT_EQ(lines.size(), 32u);
    const Figures figures = checkEachLoggedOnce(sent, lines);

    // In order of closing: numbered 1, 2, ... and the later line's tag left no earlier than the
    // earlier line's, give or take a tick and the lateness bound.
    const TruthPassage *previous = nullptr;
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].number, static_cast<qint64>(i + 1)) << lines[i].line.toStdString();
        const auto t = std::find_if(sent.begin(), sent.end(),
                                    [&](const TruthPassage &t) { return IsLogOf(lines[i], t); });
        if (t == sent.end())
            continue;
        if (previous) {
            EXPECT_GE(t->lastMono, previous->lastMono - DurationCheck::TickMs - LatenessBoundMs)
                << lines[i].line.toStdString() << " after " << Describe(*previous).toStdString();
        }
        previous = &*t;
    }
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join('\n').toStdString();

    // Closing the window writes the tag list with the new tags and the settings with the ports,
    // keeping the devices section.
    form.reset();
    QStringList tagLines = QString::fromLatin1(dir.read(QStringLiteral("rfid_tags.txt")))
                               .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QStringList expectedTags;
    for (const TruthPassage &t : sent)
        expectedTags << t.tag + QLatin1Char('=');
    tagLines.sort();
    expectedTags.sort();
    EXPECT_EQ(tagLines, expectedTags);
    const auto sections = IniSections(dir.read(QStringLiteral("velmora.ini")));
    for (int n = 1; n <= 8; ++n)
        EXPECT_TRUE(sections["RS323"].contains(QStringLiteral("Port%1=COM%1").arg(n))) << n;
    EXPECT_EQ(sections["devices"], devices);
    EXPECT_TRUE(sections["config"].contains(QStringLiteral("rfid_max_delay=210")));

    std::printf("[ summary  ] whole chain: %d passages checked (%d read with frames run together), "
                "duration - (dwell + time-out) "
                "from %.1f to %.1f ms, first frames stamped up to %lld ms late\n",
                figures.checked, figures.merged, figures.minExcess, figures.maxExcess,
                static_cast<long long>(figures.maxFirstFrameLate));
}
