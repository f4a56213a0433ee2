// SPDX-License-Identifier: Apache-2.0
// A reader unplugged in the middle of a presence and plugged back, with the window's real
// serial ports on pseudo-terminals of the test's own.
#include "RealWindow.h"
#include "detection/TagIdentifier.h"
#include "readers/ReaderPorts.h"
#include "support/FakeByteSource.h"
#include "support/ProcessCpu.h"
#include "support/Pty.h"

#include <QFile>
#include <array>
#include <cstdio>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

const QColor Green(0, 128, 0);
const QColor Lime(0, 255, 0);
const QColor Maroon(128, 0, 0);

QString TextOf(qint64 tag)
{
    return TagTextOf(tag);
}

// COM2 is reached through a link, so the reader can come back under the same name on a new
// terminal, as a USB adapter does under its /dev/serial/by-id name.
class UnpluggedReader : public RealWindow
{
protected:
    void SetUp() override
    {
        for (int n = 1; n <= 8; ++n)
            ptys[n] = std::make_unique<Pty>();
        pointLinkAt(ptys[2]->slavePath());
        QByteArray ini = "[config]\nrfid_max_delay=210\n\n[devices]\n";
        for (int n = 1; n <= 8; ++n) {
            ini += "COM" + QByteArray::number(n) + '='
                + (n == 2 ? link : ptys[n]->slavePath()).toLocal8Bit() + '\n';
        }
        dir.write(QStringLiteral("velmora.ini"), ini);
    }

    void pointLinkAt(const QString &device)
    {
        // Replaced in one rename: the program never sees the name missing.
        const QByteArray next = QFile::encodeName(link + QStringLiteral(".new"));
        ASSERT_EQ(::symlink(QFile::encodeName(device).constData(), next.constData()), 0);
        ASSERT_EQ(::rename(next.constData(), QFile::encodeName(link).constData()), 0);
    }

    // The reader repeats its frame while the tag is in its field; here until the slot shows it.
    bool holdTag(Pty &pty, int slot, qint64 tag)
    {
        return waitFor(
            [&] {
                pty.write(Frame(tag));
                return slotText(slot) == TextOf(tag);
            },
            10000);
    }

    // Every slot but `except` is open and shows it, with no tag in its field.
    void expectOthersOpen(int except)
    {
        for (int n = 1; n <= 8; ++n) {
            if (n == except)
                continue;
            EXPECT_EQ(form->state().readers[n].status, SlotOpen) << n;
            EXPECT_EQ(slotText(n), QString()) << n;
            EXPECT_EQ(slotColour(n), Green) << n;
        }
    }

    QString link = dir.path(QStringLiteral("COM2-link"));
    std::array<std::unique_ptr<Pty>, 9> ptys;
};

} // namespace

TEST_F(UnpluggedReader, ShowsItsErrorWithoutBusyLoopAndComesBackWhenPluggedInAgain)
{
    ASSERT_NO_FATAL_FAILURE(openWindow());
    ASSERT_NO_FATAL_FAILURE(clickConnect());
    expectOthersOpen(0);

    constexpr qint64 TagA = 0x0102030405, TagB = 0x0203040506, TagC = 0x0304050607;
    const double firstFrameA = MonotonicMs();
    ASSERT_TRUE(holdTag(*ptys[2], 2, TagA));
    EXPECT_EQ(slotColour(2), Lime);

    ptys[2]->closeMaster();
    ASSERT_TRUE(waitFor([&] { return slotText(2) == QStringLiteral("COM2 Error"); }, 10000))
        << slotText(2).toStdString();
    EXPECT_EQ(slotColour(2), Maroon);
    EXPECT_EQ(form->state().readers[2].status, SlotError);
    EXPECT_TRUE(slotToolTip(2).startsWith(link + QStringLiteral(": ")))
        << slotToolTip(2).toStdString();
    // The presence cut by the unplug closes at its time-out while the reader is away; the label
    // keeps the error.
    EXPECT_TRUE(waitFor([&] { return !presenceOpen(2); }, 10000));
    const double closedA = MonotonicMs();
    EXPECT_EQ(slotText(2), QStringLiteral("COM2 Error"));
    EXPECT_EQ(slotColour(2), Maroon);
    // A lost device left open makes the serial port report its error in a tight loop.
    const double cpuBefore = ProcessCpuSeconds();
    EXPECT_FALSE(waitFor([] { return false; }, 1000));
    const double cpuSeconds = ProcessCpuSeconds() - cpuBefore;
    EXPECT_LT(cpuSeconds, 0.3) << "CPU seconds in one second of event loop";
    EXPECT_EQ(slotText(2), QStringLiteral("COM2 Error"));

    // Meanwhile the others keep reading and timing.
    ASSERT_TRUE(holdTag(*ptys[1], 1, TagB));
    ASSERT_TRUE(holdTag(*ptys[5], 5, TagB));
    EXPECT_TRUE(waitFor([&] { return !presenceOpen(1) && !presenceOpen(5); }, 10000));
    expectOthersOpen(2);

    // Plugged in again: a new terminal behind the same name. The retry opens it.
    Pty again;
    const double replugged = MonotonicMs();
    ASSERT_NO_FATAL_FAILURE(pointLinkAt(again.slavePath()));
    ASSERT_TRUE(waitFor([&] { return form->state().readers[2].status == SlotOpen; },
                        ReaderPorts::RetryIntervalMs + 10000))
        << slotToolTip(2).toStdString();
    const double reopened = MonotonicMs();
    EXPECT_EQ(slotToolTip(2), QString());
    EXPECT_EQ(slotText(2), QString());
    EXPECT_EQ(slotColour(2), Green);
    ASSERT_TRUE(holdTag(again, 2, TagC));
    EXPECT_TRUE(waitFor([&] { return !presenceOpen(2); }, 10000));
    expectOthersOpen(2);

    // Only COM2 was opened again.
    const QStringList screen = screenLog();
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(screen.count(QStringLiteral("ComPort%1 Port = COM%1").arg(n)), n == 2 ? 2 : 1)
            << screen.join('\n').toStdString();

    triggerAction("Disconnect1");
    const std::vector<LoggedPassage> lines = logged();
    ASSERT_EQ(lines.size(), 4u);
    // In order of closing.
    const struct
    {
        int slot;
        qint64 tag;
    } expected[] = {{2, TagA}, {1, TagB}, {5, TagB}, {2, TagC}};
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].slot, expected[i].slot) << lines[i].line.toStdString();
        EXPECT_EQ(lines[i].tag, TextOf(expected[i].tag)) << lines[i].line.toStdString();
    }
    // Tag A's duration runs from its first frame to the tick after its time-out: more than the
    // time-out, and nothing of the time its reader was away after that.
    const LoggedPassage &a = lines[0];
    EXPECT_GT(a.durationMs, form->state().maxDelayMs) << a.line.toStdString();
    EXPECT_LE(static_cast<double>(a.durationMs),
              closedA - firstFrameA + DurationCheck::TickMs + LatenessBoundMs)
        << a.line.toStdString();
    EXPECT_LT(static_cast<double>(a.durationMs), replugged - firstFrameA) << a.line.toStdString();
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join('\n').toStdString();

    std::printf("[ summary  ] unplugged reader: %.3f CPU s in 1 s while lost, back %.0f ms "
                "after being plugged in, cut presence %lld ms\n",
                cpuSeconds, reopened - replugged, static_cast<long long>(a.durationMs));
}
