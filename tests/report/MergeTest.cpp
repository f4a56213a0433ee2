// SPDX-License-Identifier: Apache-2.0
// Reading a folder on two threads and merging its files' passages: the same recording, in the
// same order, however the files overlap and whichever thread read which file.
#include "report/Merge.h"
#include "ReportFolder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>
#include <random>
#include <tuple>

using namespace velmora;
using namespace velmora::test;

namespace {

auto key(const report::Passage &p)
{
    return std::make_tuple(p.timeMs, p.reader, p.tag, p.durationMs, p.file, p.line);
}

// How a case lays out its files' passages: each file's are in the order they end, as the
// program writes them.
struct Layout
{
    const char *name;
    int files;
    int passagesPerFile;
    qint64 fileSpanMs; // the time a file's passages start within
    qint64 fileStepMs; // from one file's first start to the next's: below the span, they overlap
    int tags; // few tags and whole seconds make passages that tie on time, reader and tag
    bool wholeSeconds;
    bool backwards; // a file's lines in the reverse order, as after the clock went back
    int copies; // of each file's first passage, repeated in the next file: duplicates
};

void PrintTo(const Layout &l, std::ostream *os)
{
    *os << l.name;
}

report::Recording RecordingOf(const Layout &l)
{
    std::mt19937 random(7);
    report::Recording r;
    for (int f = 0; f < l.files; ++f) {
        std::vector<report::Passage> ps;
        for (int k = 0; k < l.passagesPerFile; ++k) {
            report::Passage p;
            p.timeMs = f * l.fileStepMs + qint64(random() % quint32(l.fileSpanMs));
            if (l.wholeSeconds)
                p.timeMs -= p.timeMs % 1000;
            // Now and then a duration past 32 bits.
            p.durationMs = random() % 64 == 0 ? (qint64(1) << 32) + qint64(random() % 4000)
                                              : 211 + qint64(random() % 4000);
            p.reader = quint8(1 + random() % 8);
            p.tag = qint32(random() % quint32(l.tags));
            p.number = k;
            ps.push_back(p);
        }
        if (f > 0) {
            for (int c = 0; c < l.copies; ++c)
                ps.push_back(r.passages[r.passages.size() - size_t(l.passagesPerFile) + size_t(c)]);
        }
        std::stable_sort(ps.begin(), ps.end(),
                         [&](const report::Passage &a, const report::Passage &b) {
                             return r.endOf(a) < r.endOf(b);
                         });
        if (l.backwards)
            std::reverse(ps.begin(), ps.end());
        for (size_t i = 0; i < ps.size(); ++i) {
            ps[i].file = quint16(f);
            ps[i].line = qint32(i + 1);
            r.passages.push_back(ps[i]);
        }
        report::LogFile file;
        file.name.name = QStringLiteral("file %1").arg(f);
        file.lines = int(ps.size());
        file.passages = int(ps.size());
        r.files.push_back(file);
    }
    return r;
}

class MergeLayouts : public ::testing::TestWithParam<Layout>
{
};

TEST_P(MergeLayouts, PutThePassagesInOrderEachOnceAndNameEveryDuplicate)
{
    report::Recording r = RecordingOf(GetParam());
    // What the merge must give: every passage in order, and of those the same in time, reader,
    // tag and duration the first in file order only.
    std::vector<report::Passage> expected(r.passages.begin(), r.passages.end());
    std::sort(expected.begin(), expected.end(),
              [&](const report::Passage &a, const report::Passage &b) { return key(a) < key(b); });
    std::vector<std::pair<int, int>> duplicates; // file, line
    std::vector<report::Passage> kept;
    for (const report::Passage &p : expected) {
        if (!kept.empty() && kept.back().timeMs == p.timeMs && kept.back().reader == p.reader
            && kept.back().tag == p.tag && kept.back().durationMs == p.durationMs)
            duplicates.emplace_back(p.file, p.line);
        else
            kept.push_back(p);
    }

    report::MergePassages(r);
    ASSERT_EQ(r.passages.size(), kept.size());
    for (size_t i = 0; i < kept.size(); ++i)
        ASSERT_EQ(key(r.passages[i]), key(kept[i])) << "at " << i;
    std::vector<std::pair<int, int>> found;
    for (const report::Finding &f : r.findings) {
        EXPECT_EQ(f.check, "duplicate");
        found.emplace_back(f.file.mid(5).toInt(), f.line);
    }
    std::sort(found.begin(), found.end());
    std::sort(duplicates.begin(), duplicates.end());
    EXPECT_EQ(found, duplicates);
}

constexpr qint64 Hour = 3'600'000;

INSTANTIATE_TEST_SUITE_P(
    Files, MergeLayouts,
    ::testing::Values(
        Layout {"hours one after the other", 9, 300, Hour, Hour, 40, false, false, 0},
        Layout {"hours whose ends overlap", 9, 300, Hour + 180'000, Hour, 40, false, false, 0},
        Layout {"files of one hour, as set aside", 5, 300, Hour, 0, 40, false, false, 0},
        Layout {"an odd number of files, with ties", 7, 300, Hour, Hour / 2, 3, true, false, 0},
        Layout {"files read backwards", 4, 2000, Hour, Hour / 3, 40, false, true, 0},
        Layout {"a passage in two files", 6, 200, Hour, Hour, 40, false, false, 3},
        Layout {"one file", 1, 500, Hour, Hour, 40, false, false, 0}));

// Twelve files, each bringing a tag not seen before: the two threads take them in turns, yet the
// files, their tags' numbers (which order passages that tie on time and reader) and the
// findings come in time order.
TEST(ReadFolder, JoinsTheFilesInTimeOrderWhicheverThreadReadThem)
{
    TempDir dir;
    Files files;
    const qint64 start = At("2021-03-03 08:00:00.000");
    for (int h = 0; h < 12; ++h) {
        std::vector<Row> &rows
            = files[QStringLiteral("20210303_%1.txt")
                        .arg(QString::number((8 + h) * 10'000).rightJustified(6, u'0'))];
        for (int k = 0; k < 50; ++k) {
            Row row;
            row.timeMs = start + h * Hour + k * 60'000;
            row.reader = 1 + k % 2;
            // The hour's new tag, and the first hour's.
            row.tag = "0001-00000000" + QByteArray::number(10 + (k % 2 ? h : 0));
            row.durationMs = k == 10 ? 100 : 450; // each file's line 11 is below the time-out
            rows.push_back(row);
        }
    }
    WriteFiles(dir, files);
    const report::Report r = ReportOf(dir.path());

    ASSERT_EQ(r.recording.files.size(), 12u);
    ASSERT_EQ(r.recording.tags.size(), 12u);
    for (int h = 0; h < 12; ++h) {
        EXPECT_EQ(r.recording.files[size_t(h)].name.hourMs, start + h * Hour);
        EXPECT_EQ(r.recording.tags[size_t(h)], "0001-00000000" + QByteArray::number(10 + h));
    }
    ASSERT_EQ(r.recording.findings.size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(r.recording.findings[i].check, "duration-not-above-timeout");
        EXPECT_EQ(r.recording.findings[i].file, r.recording.files[i].name.name);
    }
    EXPECT_EQ(r.recording.passages.size(), 600u);
}

} // namespace
