// SPDX-License-Identifier: Apache-2.0
// A flush whose hourly file cannot be replaced: the error reaches the operator, nothing is lost,
// and the next flush after the cause is gone writes every line.
#include "FakeWindow.h"

#include <QAction>
#include <QDir>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <ostream>

using namespace velmora;
using namespace velmora::test;

namespace {

enum class Flush { MinuteTick, MenuDisconnect };

struct FlushCase
{
    const char *name;
    Flush flush;
    // The hour turns between the passages and the failing flush: the lines still belong to the
    // hour's file the list was begun in.
    bool hourTurns;
};

// The case's name in test listings.
void PrintTo(const FlushCase &c, std::ostream *os)
{
    *os << c.name;
}

class FlushFailure : public FakeWindow, public ::testing::WithParamInterface<FlushCase>
{
protected:
    // A minute before the hour turns.
    FlushFailure() { clock.setNow(QDateTime(QDate(2021, 3, 3), QTime(14, 59, 0))); }

    // The minute's tick hands the file to the journal's writer; a later tick sees it done.
    static void minuteTick(TForm1 &form)
    {
        form.Timer2Timer();
        form.journal().waitUntilWritten();
        form.Timer1Timer();
    }

    void flush(TForm1 &form, Flush how)
    {
        if (how == Flush::MinuteTick)
            minuteTick(form);
        else
            form.findChild<QAction *>(QStringLiteral("Disconnect1"))->trigger();
    }

    QStringList journaled(TForm1 &form) const
    {
        form.journal().waitUntilWritten();
        return QString::fromLatin1(dir.read(QStringLiteral("velmora-journal.txt")))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

};

} // namespace

TEST_P(FlushFailure, ReportsTheFileKeepsEveryLineAndWritesThemAllOnceItCan)
{
    const FlushCase &c = GetParam();
    const QString hourFile = QStringLiteral("20210303_140000.txt");
    auto form = makeForm();
    ASSERT_NO_FATAL_FAILURE(connectAll(*form));

    // A first flush of the hour names the file the list belongs to.
    passage(*form, 1, 101);
    minuteTick(*form);
    ASSERT_EQ(dir.read(hourFile).count("\r\n"), 1);
    passage(*form, 2, 202);
    passage(*form, 3, 303);
    if (c.hourTurns)
        clock.advanceMs(60'000);

    // A folder in the file's place: it can be neither created nor replaced.
    ASSERT_TRUE(QFile::remove(dir.path(hourFile)));
    ASSERT_TRUE(QDir(dir.path()).mkdir(hourFile));
    flush(*form, c.flush);
    ASSERT_EQ(errors.messages.size(), 1);
    // The full name and the system's own reason.
    EXPECT_EQ(errors.messages[0],
              QStringLiteral("Cannot create file \"%1\". %2")
                  .arg(dir.path(hourFile), QString::fromLocal8Bit(std::strerror(EISDIR))));
    const QStringList kept = form->state().passageLog;
    EXPECT_EQ(kept.size(), 3);
    EXPECT_TRUE(form->state().logDirty);
    EXPECT_EQ(form->state().logFileName, hourFile);
    // The failed flush ended the command before its disconnect.
    EXPECT_TRUE(form->state().connected);
    // The lines since the last good flush stay safe from a crash meanwhile.
    EXPECT_EQ(journaled(*form).size(), 2);

    // While the folder stays, each flush fails the same way and keeps the lines.
    minuteTick(*form);
    EXPECT_EQ(errors.messages.size(), 2);
    EXPECT_EQ(form->state().passageLog, kept);

    ASSERT_TRUE(QDir(dir.path()).rmdir(hourFile));
    passage(*form, 4, 404);
    flush(*form, c.flush);
    EXPECT_EQ(errors.messages.size(), 2) << errors.messages.join('\n').toStdString();
    const QStringList written
        = QString::fromLatin1(dir.read(hourFile)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(written.size(), 4) << dir.read(hourFile).constData();
    EXPECT_EQ(written.mid(0, 3), kept);
    EXPECT_TRUE(written[3].startsWith(QStringLiteral("4\t"))) << written[3].toStdString();
    EXPECT_FALSE(form->state().logDirty);
    EXPECT_TRUE(journaled(*form).isEmpty());
    if (c.hourTurns) {
        // Written to the hour it was begun in, then the new hour starts an empty list.
        EXPECT_TRUE(form->state().passageLog.isEmpty());
        EXPECT_EQ(form->state().logFileName, QStringLiteral("20210303_150000.txt"));
    } else {
        EXPECT_EQ(form->state().passageLog, written);
    }
    EXPECT_EQ(form->state().connected, c.flush == Flush::MinuteTick);

    std::printf("[ summary  ] flush failure: %s; %lld lines written after\n",
                qPrintable(errors.messages[0]), static_cast<long long>(written.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlushFailure,
    ::testing::Values(FlushCase {"MinuteTick", Flush::MinuteTick, false},
                      FlushCase {"MenuDisconnect", Flush::MenuDisconnect, false},
                      FlushCase {"MinuteTickAfterTheHourTurned", Flush::MinuteTick, true}),
    [](const auto &info) { return std::string(info.param.name); });
