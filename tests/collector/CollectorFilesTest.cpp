// SPDX-License-Identifier: Apache-2.0
// The collector's files: each passage once in its station's hourly file, whatever a crash left;
// the marks it tells the stations.
#include "collector/PassageStore.h"
#include "collector/StoredMarks.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

ReceivedPassage Passage(const QString &station, int number, const QString &hour = "14")
{
    ReceivedPassage p;
    p.station = station;
    p.line = QStringLiteral("%1\t2026.12.17\t%2:00:0%3.000\t1\t250\t0001-0000000042")
                 .arg(number)
                 .arg(hour)
                 .arg(number % 10)
                 .toUtf8();
    p.fileName = QStringLiteral("20261217_") + hour + QStringLiteral("0000.txt");
    p.seq = quint64(number);
    return p;
}

TEST(PassageStore, EachPassageOnceInItsHoursFileAcrossRestarts)
{
    TempDir dir;
    {
        PassageStore store(dir.path("out"));
        EXPECT_TRUE(store.add(Passage("gate-1", 1)));
        EXPECT_TRUE(store.add(Passage("gate-1", 2, "15")));
        EXPECT_FALSE(store.add(Passage("gate-1", 1))) << "a repeat before the sync";
        EXPECT_TRUE(store.add(Passage("gate-2", 1)));
        store.sync();
        EXPECT_FALSE(store.add(Passage("gate-1", 2, "15")));
    }
    PassageStore again(dir.path("out"));
    EXPECT_FALSE(again.add(Passage("gate-1", 1))) << "a repeat after a restart";
    EXPECT_TRUE(again.add(Passage("gate-1", 3)));
    again.sync();
    EXPECT_EQ(dir.read("out/gate-1/20261217_140000.txt"),
              Passage("gate-1", 1).line + "\r\n" + Passage("gate-1", 3).line + "\r\n");
    EXPECT_EQ(dir.read("out/gate-1/20261217_150000.txt"), Passage("gate-1", 2, "15").line + "\r\n");
    EXPECT_EQ(dir.read("out/gate-2/20261217_140000.txt"), Passage("gate-2", 1).line + "\r\n");
}

// A kill in the middle of an append leaves the start of a line that was never counted as
// stored: it goes, and the passage is stored whole when the station sends it again.
TEST(PassageStore, TheTornEndOfAnUnfinishedWriteIsCutOff)
{
    TempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.path("out/gate-1")));
    const QByteArray whole = Passage("gate-1", 1).line + "\r\n";
    const QByteArray torn = Passage("gate-1", 2).line.left(12);
    dir.write("out/gate-1/20261217_140000.txt", whole + torn);
    PassageStore store(dir.path("out"));
    EXPECT_FALSE(store.add(Passage("gate-1", 1)));
    EXPECT_TRUE(store.add(Passage("gate-1", 2)));
    store.sync();
    EXPECT_EQ(dir.read("out/gate-1/20261217_140000.txt"),
              whole + Passage("gate-1", 2).line + "\r\n");
    EXPECT_EQ(store.takeNotes().size(), 1);
}

TEST(PassageStore, AFolderThatCannotBeWrittenRaisesAndKeepsThePassages)
{
    TempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.path("out")));
    dir.write("out/gate-1", "a file where the station's folder would be");
    PassageStore store(dir.path("out"));
    ASSERT_TRUE(store.add(Passage("gate-1", 1)));
    EXPECT_THROW(store.sync(), std::exception);
    EXPECT_TRUE(store.unsynced());
}

TEST(StoredMarks, TheMarkIsTheEndOfTheUnbrokenRunAndSurvivesARestart)
{
    TempDir dir;
    const QString path = dir.path(StoredMarks::FileName);
    {
        StoredMarks marks(path);
        for (const quint64 seq : {1, 2, 4, 5})
            marks.stored("gate-1", seq, 1);
        EXPECT_EQ(marks.sync(), (std::map<QString, quint64> {{"gate-1", 2}}));
        marks.stored("gate-2", 7, 7); // below 7, the station had settled everything
        EXPECT_EQ(marks.sync(), (std::map<QString, quint64> {{"gate-2", 7}}));
    }
    // A record torn by a crash is left out; the rest stands.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("S gate-1 3");
    f.close();
    StoredMarks marks(path);
    EXPECT_EQ(marks.mark("gate-1"), 2u);
    EXPECT_EQ(marks.mark("gate-2"), 7u);
    marks.stored("gate-1", 3, 1);
    EXPECT_EQ(marks.sync(), (std::map<QString, quint64> {{"gate-1", 5}}));
    marks.stored("gate-1", 2, 1); // a repeat below the mark moves nothing
    EXPECT_EQ(marks.sync(), (std::map<QString, quint64> {{"gate-1", 5}}));
}

} // namespace
