// SPDX-License-Identifier: Apache-2.0
#include "broker/Outbox.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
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
                  "A\tz\nnonsense\nP\tb\t{2}\nP\t\t{x}\n", {"b"}}),
    [](const ::testing::TestParamInfo<FileCase> &info) { return std::string(info.param.name); });

TEST(OutboxWriting, ARewriteKeepsThePendingAloneAndAppendsFollowIt)
{
    TempDir dir;
    const QString path = dir.path(Outbox::FileName);
    {
        Outbox box(path);
        box.rewrite({});
        box.append({{"a", "{1}"}, {"b", "{2}"}, {"c", "{3}"}});
        box.acknowledge({"b"});
    }
    ASSERT_EQ(Ids(Outbox::ReadPending(path)), (std::vector<QByteArray> {"a", "c"}));

    Outbox again(path);
    again.rewrite(Outbox::ReadPending(path));
    EXPECT_EQ(dir.read(Outbox::FileName), QByteArray("P\ta\t{1}\nP\tc\t{3}\n"));
    again.append({{"d", "{4}"}});
    again.acknowledge({"a"});
    EXPECT_EQ(Ids(Outbox::ReadPending(path)), (std::vector<QByteArray> {"c", "d"}));
}

TEST(OutboxWriting, AFileThatCannotBeWrittenRaisesTheSystemsText)
{
    TempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.path(QStringLiteral("folder"))));
    Outbox box(dir.path(QStringLiteral("folder")));
    try {
        box.append({{"a", "{1}"}});
        FAIL() << "appending to a folder succeeded";
    } catch (const std::exception &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Cannot create file")))
            << e.what();
    }
}

} // namespace
