// SPDX-License-Identifier: Apache-2.0
#include "broker/Outbox.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <deque>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace velmora;
using namespace velmora::test;

namespace {

std::vector<QByteArray> Ids(const std::vector<Outbox::Entry> &entries)
{
    std::vector<QByteArray> ids;
    for (const Outbox::Entry &e : entries)
        ids.push_back(e.id);
    return ids;
}

struct FileCase
{
    const char *name;
    QByteArray bytes;
    std::vector<QByteArray> pending;
};

class OutboxFile : public ::testing::TestWithParam<FileCase>
{
protected:
    TempDir dir;
};

TEST_P(OutboxFile, ReadsThePendingPassagesInTheirOrder)
{
    dir.write(Outbox::FileName, GetParam().bytes);
    EXPECT_EQ(Ids(Outbox::ReadPending(dir.path(Outbox::FileName))), GetParam().pending);
}

INSTANTIATE_TEST_SUITE_P(
    Outbox, OutboxFile,
    ::testing::Values(
        FileCase {"Empty", "", {}},
        FileCase {"AcknowledgedOnesGo", "P\ta\t{1}\nP\tb\t{2}\nA\ta\nP\tc\t{3}\n", {"b", "c"}},
        // A crash in the middle of an append leaves a record without its line end.
        FileCase {"TornLastRecordIsIgnored", "P\ta\t{1}\nP\tb\t{2", {"a"}},
        FileCase {"TornAcknowledgementKeepsThePassage", "P\ta\t{1}\nA\ta", {"a"}},
        // The journal's passages join at start-up even when the outbox had them already.
        FileCase {"AnIdTwiceIsOnePassage", "P\ta\t{1}\nP\tb\t{2}\nP\ta\t{1}\n", {"a", "b"}},
        FileCase {"OneAcknowledgementSettlesEveryCopy", "P\ta\t{1}\nP\ta\t{1}\nA\ta\n", {}},
        FileCase {"StrayAcknowledgementAndGarbageAreIgnored",
                  "A\tz\nnonsense\nP\tb\t{2}\nP\t\t{x}\n",
                  {"b"}},
        // The collector's mark settles by seq; a passage without one (a file of before the
        // seq) waits to be numbered.
        FileCase {"AMarkSettlesTheSeqsUpToIt",
                  "N\t3\nP\ta\t{1}\t4\nP\tb\t{2}\t5\nP\tc\t{3}\nP\td\t{4}\t6\nS\t5\n",
                  {"c", "d"}}),
    [](const ::testing::TestParamInfo<FileCase> &info) { return std::string(info.param.name); });

std::vector<quint64> Seqs(const std::vector<Outbox::Entry> &entries)
{
    std::vector<quint64> seqs;
    for (const Outbox::Entry &e : entries)
        seqs.push_back(e.seq);
    return seqs;
}

QJsonObject Json(const QByteArray &message)
{
    return QJsonDocument::fromJson(message).object();
}

TEST(OutboxWriting, EachPassageGetsTheNextSeqAcrossRestartsAndCompactions)
{
    TempDir dir;
    const QString path = dir.path(Outbox::FileName);
    {
        Outbox box(path);
        ASSERT_TRUE(box.open({}).empty());
        std::vector<Outbox::Entry> batch {{"a", "{}"}, {"b", "{}"}, {"c", "{}"}};
        box.append(batch);
        EXPECT_EQ(Seqs(batch), (std::vector<quint64> {1, 2, 3}));
        // The message carries its seq and the lowest seq still waiting then.
        EXPECT_EQ(Json(batch[2].message).value("seq").toInteger(), 3);
        EXPECT_EQ(Json(batch[2].message).value("first_waiting").toInteger(), 1);
        box.acknowledge({"a", "b"});
    } // as a kill leaves it: nothing more written
    ASSERT_EQ(Ids(Outbox::ReadPending(path)), (std::vector<QByteArray> {"c"}));
    {
        Outbox box(path);
        // The journal's passage that never reached the outbox joins with the next seq.
        const auto pending = box.open({{"c", "{}"}, {"d", "{}"}});
        EXPECT_EQ(Ids(pending), (std::vector<QByteArray> {"c", "d"}));
        EXPECT_EQ(Seqs(pending), (std::vector<quint64> {3, 4}));
        EXPECT_EQ(Json(pending[1].message).value("first_waiting").toInteger(), 3);
        box.acknowledge({"c", "d"});
        box.compact();
        EXPECT_EQ(box.waiting(), 0u);
    }
    Outbox box(path);
    ASSERT_TRUE(box.open({}).empty());
    std::vector<Outbox::Entry> next {{"e", "{}"}};
    box.append(next);
    EXPECT_EQ(next[0].seq, 5u) << "a seq came twice once everything was settled";
}

TEST(OutboxWriting, TheCollectorsMarkSettlesEverySeqUpToIt)
{
    TempDir dir;
    const QString path = dir.path(Outbox::FileName);
    Outbox box(path);
    (void)box.open({});
    std::vector<Outbox::Entry> batch {{"a", "{}"}, {"b", "{}"}, {"c", "{}"}, {"d", "{}"}};
    box.append(batch);
    // Handed over again while it waits (a journal recovery): it keeps its one seq.
    std::vector<Outbox::Entry> again {{"b", "{}"}};
    box.append(again);
    EXPECT_TRUE(again.empty());
    box.settleStored(2);
    EXPECT_EQ(Ids(Outbox::ReadPending(path)), (std::vector<QByteArray> {"c", "d"}));
    box.settleStored(1); // an older mark takes nothing back
    EXPECT_EQ(Ids(Outbox::ReadPending(path)), (std::vector<QByteArray> {"c", "d"}));
    box.settleStored(4);
    EXPECT_TRUE(Outbox::ReadPending(path).empty());
}

// Thousands of passages go through while a few dozen wait at any time, settled by
// acknowledgements or by marks: the file stays within twice the records that wait, plus the
// fixed slack, and never grows with the passages that went before.
TEST(OutboxWriting, TheFileStaysBoundedByTheWaitingPassagesDuringARun)
{
    TempDir dir;
    const QString path = dir.path(Outbox::FileName);
    Outbox box(path);
    (void)box.open({});
    const QByteArray message(240, 'm');
    constexpr int Passages = 3000;
    constexpr std::size_t Waiting = 40;
    constexpr qint64 SlackBytes = 256 * 1024;
    std::deque<QByteArray> waiting;
    qint64 largest = 0;
    for (int i = 0; i < Passages; ++i) {
        std::vector<Outbox::Entry> one {{"id-" + QByteArray::number(i), message}};
        box.append(one);
        waiting.push_back(one[0].id);
        if (waiting.size() > Waiting) {
            if (i % 2 == 0)
                box.acknowledge({waiting.front()});
            else
                box.settleStored(one[0].seq - Waiting);
            waiting.pop_front();
        }
        if (box.wantsCompaction())
            box.compact();
        largest = std::max(largest, QFileInfo(path).size());
    }
    qint64 waitingRecords = 0;
    for (const Outbox::Entry &e : Outbox::ReadPending(path))
        waitingRecords += 4 + e.id.size() + e.message.size() + QByteArray::number(e.seq).size();
    EXPECT_EQ(Outbox::ReadPending(path).size(), Waiting);
    EXPECT_LE(largest, 2 * waitingRecords + SlackBytes + 1024);
    EXPECT_LT(largest, Passages * message.size() / 4) << "the file grew with the run";
}

TEST(OutboxWriting, AFileThatCannotBeWrittenRaisesTheSystemsText)
{
    TempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.path(QStringLiteral("folder"))));
    Outbox box(dir.path(QStringLiteral("folder")));
    try {
        std::vector<Outbox::Entry> one {{"a", "{1}"}};
        box.append(one);
        FAIL() << "appending to a folder succeeded";
    } catch (const std::exception &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Cannot create file")))
            << e.what();
    }
}

} // namespace
