// SPDX-License-Identifier: Apache-2.0
// Folders written by the program's own passage lines and log writer under a fake clock: what the
// writer does by design (the minute's flush, quiet spells, restarts, Clear Log, summer time) is
// no warning, and what loses or misplaces passages still is.
#include "ReportFolder.h"
#include "core/AppState.h"
#include "detection/PassageDetector.h"
#include "report/SummerTime.h"
#include "storage/PassageJournal.h"
#include "storage/PassageLogWriter.h"
#include "support/FakeClock.h"

#include <QFile>
#include <QTimeZone>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <set>

using namespace velmora;
using namespace velmora::test;

namespace {

// Plays scenarios of a station's day against the real log writer and checks what the report makes
// of the files. A WrittenCase drives a Station, which owns the fake clock and one Run at a time
// and turns elapsed time into minute flushes. The folder must exist before the Station, and the
// Station must be gone before the report reads, since its end flushes the last lines. Some cases
// then delete a file. Findings are compared as two sets: warnings and errors must match exactly,
// notes need only include the expected ones.
constexpr qint64 Minute = 60'000;

const QTimeZone &Berlin()
{
    static const QTimeZone zone("Europe/Berlin");
    return zone;
}

// Milliseconds added to such a time count elapsed time, so a case crosses a clock change as a real
// station would: 01:30 on 28 March 2021 plus 30 minutes reads 03:00.
QDateTime Local(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Berlin());
}

// One run of the program: its state, its writer and the minute's timer, which starts at the
// connect and keeps its pace on the monotonic clock whatever the wall clock does.
struct Run
{
    explicit Run(FakeClock &clock)
        : writer(state, clock, journal)
    {
        state.maxDelayMs = AppState::DefaultMaxDelayMs;
    }
    AppState state;
    // The lambda reaches writer, which is declared below and so built later: it may only be called
    // once writer exists. The two cannot simply be swapped, as writer is itself built from
    // journal.
    PassageJournal journal {[this] { return writer.fileForLine(); }};
    PassageLogWriter writer;
};

// A station recording into the working folder, driven through time by a test.
class Station
{
public:
    explicit Station(const QDateTime &start)
        : m_clock(10'000'000, start)
    {
        startRun();
    }
    ~Station() { m_run->writer.flushNow(); }

    // Passages of three readers in turn, one every `everyMs`, for `forMs`.
    void busy(qint64 forMs, qint64 everyMs = 40'000)
    {
        const QDateTime until = now().addMSecs(forMs);
        // Tested only before a passage, so the last one may run over: 35 minutes at 40 s give 53
        // passages and end 20 s late.
        while (now() < until) {
            // Gives 450 to 849 ms, the same in every run of the test: 450, 487, 524 and so on.
            // everyMs must not be shorter, or the wait below would turn negative and set the clock
            // back.
            const qint64 duration = 450 + (m_k * 37) % 400;
            passage(m_k % 3 + 1, duration);
            wait(everyMs - duration);
            ++m_k;
        }
    }
    // The program runs on and records nothing.
    void wait(qint64 ms)
    {
        const QDateTime until = now().addMSecs(ms);
        // Time stops at each flush due on the way, so the writer sees the clock at the flush's own
        // moment; a flush due exactly at the end still runs. Waiting for the journal before
        // collect() finishes one minute's work before the next begins, which keeps thread timing
        // out of the outcome.
        while (m_nextTick <= until) {
            m_clock.setNow(m_nextTick);
            m_run->writer.flush();
            m_run->journal.waitUntilWritten();
            m_run->writer.collect();
            m_nextTick = m_nextTick.addMSecs(Minute);
        }
        m_clock.setNow(until);
    }
    // The menu's Disconnect, the window closed, and the program started again `afterMs` later.
    void restart(qint64 afterMs)
    {
        m_run->writer.flushNow();
        // The old Run must be gone before startRun(): assigning over it would build the new one
        // while the old still lived. With no Run, the clock is moved directly and no flushes
        // happen, as a closed program makes none.
        m_run.reset();
        m_clock.setNow(now().addMSecs(afterMs));
        startRun();
    }
    void clearLog() { m_run->state.passageCounter = 0; }
    // The wall clock is set; the timer's pace stays.
    void setClock(qint64 deltaMs)
    {
        m_clock.setNow(now().addMSecs(deltaMs));
        // Moved by the same amount as the clock, so a flush 20 s away stays 20 s away.
        m_nextTick = m_nextTick.addMSecs(deltaMs);
    }

private:
    [[nodiscard]] QDateTime now() const { return m_clock.now(); }

    void startRun()
    {
        m_run = std::make_unique<Run>(m_clock);
        m_run->writer.SetAside();
        // Connected a little after the start, not on a whole minute; the first flush comes a
        // minute later.
        m_nextTick = now().addMSecs(Minute + 23'000);
    }
    // The start is noted first, then the time passes, and only then is the line made, so a flush
    // that falls within the passage does not hold it yet.
    void passage(int reader, qint64 durationMs)
    {
        Trfid &r = m_run->state.readers[reader];
        r.firstSeenTime = now();
        r.tagText = QStringLiteral("0001-000000000%1").arg(m_k % 5);
        wait(durationMs);
        // Counted before PassageLine() is given the state, so the first line after clearLog() is
        // made with a count of 1.
        ++m_run->state.passageCounter;
        m_run->state.passageLog.append(
            PassageDetector::PassageLine(m_run->state, reader, durationMs));
        m_run->state.logDirty = true;
    }

    FakeClock m_clock;
    std::unique_ptr<Run> m_run;
    QDateTime m_nextTick;
    // Runs on across restarts, so readers and tags keep their turn although the new Run has a
    // fresh state.
    int m_k = 0;
};

struct WrittenCase
{
    const char *name;
    QDateTime start;
    std::function<void(Station &)> record;
    std::function<void(const TempDir &)> afterwards;
    std::set<QByteArray> problems; // the checks of the warnings and errors, all of them
    std::set<QByteArray> notes; // checks that give a note, among others
};

// GoogleTest calls this to show a parameter. The cases have no name generator, so this text is
// what tells them apart.
void PrintTo(const WrittenCase &c, std::ostream *os)
{
    *os << c.name;
}

class WrittenFolders : public ::testing::TestWithParam<WrittenCase>
{
};

TEST_P(WrittenFolders, GiveWarningsOnlyForLostOrMisplacedPassages)
{
    ASSERT_TRUE(Berlin().isValid());
    const WrittenCase &c = GetParam();
    TempDir dir;
    {
        Station station(c.start);
        c.record(station);
    }
    if (c.afterwards)
        c.afterwards(dir);

    const report::Report r
        = ReportOf(dir.path(), report::RepeatedHoursIn(Berlin()), report::SkippedHoursIn(Berlin()));
    std::set<QByteArray> problems;
    std::set<QByteArray> notes;
    QStringList all;
    for (const report::Finding &f : r.recording.findings) {
        (f.severity == report::Finding::Severity::Note ? notes : problems).insert(f.check);
        all << QStringLiteral("%1 %2 %3:%4 %5")
                   .arg(QLatin1String(report::SeverityName(f.severity)),
                        QString::fromLatin1(f.check), f.file)
                   .arg(f.line)
                   .arg(f.detail);
    }
    const std::string shown = all.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(problems, c.problems) << shown;
    for (const QByteArray &n : c.notes)
        EXPECT_TRUE(notes.count(n)) << n.constData() << "\n" << shown;
    // A folder from which no passage was read could show no problems either, and the case would
    // pass for nothing.
    EXPECT_GT(r.recording.passages.size(), 0u);
}

// A wrong name fails here rather than leaving the folder whole. ASSERT_TRUE leaves only this
// helper; the test goes on, already failed.
void DeleteFile(const TempDir &dir, const char *name)
{
    ASSERT_TRUE(QFile::remove(dir.path(QString::fromLatin1(name))));
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, WrittenFolders,
    ::testing::Values(
        WrittenCase {"three busy hours",
                     Local(2021, 3, 3, 14, 0),
                     [](Station &s) { s.busy(3 * 60 * Minute); },
                     {},
                     {},
                     {"new-hour-in-previous-file"}},
        WrittenCase {"a quiet spell across one hour",
                     Local(2021, 3, 3, 14, 5),
                     [](Station &s) {
                         s.busy(35 * Minute);
                         // Lasts from 14:40:20 to 16:15:20, so no passage starts between 15:00 and
                         // 16:00.
                         s.wait(95 * Minute);
                         s.busy(20 * Minute);
                     },
                     {},
                     {},
                     {"new-hour-in-previous-file", "quiet-hours"}},
        WrittenCase {"a quiet spell across five hours, its end in the last minute of an hour",
                     Local(2021, 3, 3, 14, 5),
                     [](Station &s) {
                         s.busy(35 * Minute);
                         s.wait(5 * 60 * Minute + 14 * Minute + 30'000);
                         s.busy(30 * Minute);
                     },
                     {},
                     {},
                     {"new-hour-in-previous-file", "quiet-hours"}},
        WrittenCase {"a restart within the hour",
                     Local(2021, 3, 3, 14, 0),
                     [](Station &s) {
                         s.busy(20 * Minute);
                         // The new run starts at 14:25, so two runs record passages of the hour
                         // from 14:00.
                         s.restart(5 * Minute);
                         s.busy(50 * Minute);
                     },
                     {},
                     {},
                     {"set-aside-file", "numbering-restart"}},
        WrittenCase {"a restart after a quiet spell of hours",
                     Local(2021, 3, 3, 14, 0),
                     [](Station &s) {
                         s.busy(30 * Minute);
                         s.restart(3 * 60 * Minute);
                         s.busy(30 * Minute);
                     },
                     {},
                     {},
                     {"numbering-restart", "quiet-hours"}},
        WrittenCase {"Clear Log",
                     Local(2021, 3, 3, 14, 0),
                     [](Station &s) {
                         s.busy(30 * Minute);
                         s.clearLog();
                         s.busy(40 * Minute);
                     },
                     {},
                     {},
                     {"numbering-restart"}},
        WrittenCase {"the end of summer time",
                     Local(2021, 10, 31, 1, 30),
                     [](Station &s) { s.busy(3 * 60 * Minute); },
                     {},
                     {},
                     {"summer-time-repeat"}},
        WrittenCase {"the start of summer time",
                     Local(2021, 3, 28, 1, 30),
                     [](Station &s) { s.busy(60 * Minute); },
                     {},
                     {},
                     {}},
        WrittenCase {"the start of summer time in a quiet spell that follows the hour's "
                     "last minute",
                     Local(2021, 3, 28, 1, 30),
                     [](Station &s) {
                         // The last passage starts at 01:59:20 and the next at 03:10, only some
                         // ten minutes later. The hour from 02:00 is absent because the clock
                         // skipped it, not because the station was quiet.
                         s.busy(29 * Minute + 30'000);
                         s.wait(10 * Minute);
                         s.busy(30 * Minute);
                     },
                     {},
                     {},
                     {}},
        WrittenCase {"the clock set back ten minutes",
                     Local(2021, 3, 3, 14, 0),
                     [](Station &s) {
                         s.busy(40 * Minute);
                         // 14:40 becomes 14:30, so the next passage is stamped earlier than the
                         // last one, of 14:39:20.
                         s.setClock(-10 * Minute);
                         s.busy(30 * Minute);
                     },
                     {},
                     {"clock-back"},
                     {}},
        // Nothing tells this from two quiet hours: silence is no evidence.
        WrittenCase {"the clock set forward two hours",
                     Local(2021, 3, 3, 14, 0),
                     [](Station &s) {
                         s.busy(70 * Minute);
                         s.setClock(2 * 60 * Minute);
                         s.busy(30 * Minute);
                     },
                     {},
                     {},
                     {"quiet-hours"}},
        WrittenCase {"an hour's file deleted afterwards",
                     Local(2021, 3, 3, 14, 0),
                     [](Station &s) { s.busy(3 * 60 * Minute); },
                     [](const TempDir &d) { DeleteFile(d, "20210303_150000.txt"); },
                     {"missing-hour"},
                     {}},
        WrittenCase {"the file of the last hour before a quiet spell deleted afterwards",
                     Local(2021, 3, 3, 14, 0),
                     [](Station &s) {
                         s.busy(80 * Minute);
                         // Lasts from 15:20 to 17:20. The hour from 16:00 is truly silent, but
                         // thirty passages started in the one from 15:00, and the loss of its file
                         // must not pass for part of the quiet spell.
                         s.wait(2 * 60 * Minute);
                         s.busy(30 * Minute);
                     },
                     [](const TempDir &d) { DeleteFile(d, "20210303_150000.txt"); },
                     {"missing-hour"},
                     {}}));

} // namespace
