// SPDX-License-Identifier: Apache-2.0
// velmora-report as a program: its usage, its exit codes, and that it writes only its output
// folder.
#include "ReportFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <map>

using namespace velmora::test;

namespace {

// Starts the built report program as a separate process and judges it by its exit code, its output
// and the files it leaves. RunReport gives each run a working directory that is also its
// configuration folder, and returns what the process printed. Snapshot records a folder's files by
// digest, so that states before and after a run can be compared. The tests expect 0 for a written
// report, 2 for arguments or a folder that give nothing to report on, and 1 when a report file
// cannot be replaced.
struct ProgramRun
{
    // Stays -1 when the program did not start, crashed or ran out of time, so such a run matches
    // none of the codes the tests expect.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ProgramRun RunReport(const QStringList &arguments, const QString &workingDir)
{
    QProcess p;
    p.setWorkingDirectory(workingDir);
    // Starts from the full environment and replaces one variable, so the program keeps the other
    // settings it may need to start.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), workingDir);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VELMORA_REPORT), arguments);
    // False after 60 s, and also when the program could not be started. A process still running is
    // killed when p is destroyed.
    if (!p.waitForFinished(60000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// Every file under the folder with a digest of its contents.
std::map<QString, QByteArray> Snapshot(const QString &folder)
{
    std::map<QString, QByteArray> files;
    // Hidden and system files are included, so a stray dot file would show up as a change.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        // Paths are relative to the folder, which lets a test pick out the output by a prefix such
        // as week/.
        files[QDir(folder).relativeFilePath(path)]
            = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    return files;
}

// One hourly file of 30 passages 100 s apart, taking turns over `readers` readers.
Files ThirtyPassagesAt1400(int readers)
{
    Files files;
    for (int i = 0; i < 30; ++i) {
        Row row;
        // The last passage starts 29 * 100 = 2900 s after 14:00, at 14:48:20, so all 30 belong in
        // the one hourly file.
        row.timeMs = At("2021-03-03 14:00:00.000") + i * 100'000;
        row.reader = 1 + i % readers;
        files[QStringLiteral("20210303_140000.txt")].push_back(row);
    }
    return files;
}

TEST(ReportProgram, TellsItsUsageVersionAndExitCodes)
{
    TempDir dir;
    const ProgramRun help = RunReport({"--help"}, dir.path());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("velmora-report [FOLDER] [--out DIR] [--from yyyy-mm-dd] "
                                  "[--to yyyy-mm-dd] [--open]"));
    EXPECT_TRUE(help.out.contains("Exit status"));
    const ProgramRun version = RunReport({"--version"}, dir.path());
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, QByteArray("velmora-report " VELMORA_VERSION "\n"));

    struct Bad
    {
        QStringList arguments;
        const char *says;
    };
    // The last two cases are about folders: one that does not exist, and no argument at all, where
    // the program takes its working directory, which is still empty here.
    for (const Bad &bad :
         {Bad {{"--from", "2021-02-30"}, "is not a date"}, Bad {{"--to"}, "needs a date"},
          Bad {{"--frobnicate"}, "unknown option"}, Bad {{"a", "b"}, "one folder only"},
          Bad {{"no-such-folder"}, "is not a folder"}, Bad {{}, "no hourly file"}}) {
        const ProgramRun run = RunReport(bad.arguments, dir.path());
        EXPECT_EQ(run.exitCode, 2) << bad.arguments.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(bad.says)) << run.err.constData();
    }
    // The refused runs above must not have created the default output folder either.
    EXPECT_FALSE(QDir(dir.path(QStringLiteral("report"))).exists());
}

TEST(ReportProgram, WritesItsSixFilesIntoTheOutputFolderAndChangesNothingElse)
{
    TempDir dir;
    WriteFiles(dir, ThirtyPassagesAt1400(2));
    dir.write(QStringLiteral("rfid_tags.txt"), "0001-0000000001=Anna\r\n");
    dir.write(QStringLiteral("velmora.ini"), "[config]\r\nrfid_max_delay=210\r\n");
    // Starts like an hourly file's name but must not count as one: the output below has to say 1
    // files.
    dir.write(QStringLiteral("20210303_150000.txt.bak"), "not read");
    const auto before = Snapshot(dir.path());

    // Runs from another directory, so the input and output folders have to come from the
    // arguments.
    const ProgramRun run = RunReport({dir.path(), "--out", dir.path("week")}, QDir::tempPath());
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_TRUE(run.out.contains("30 passages from 1 files")) << run.out.constData();

    auto after = Snapshot(dir.path());
    QStringList written;
    for (auto it = after.begin(); it != after.end();) {
        if (it->first.startsWith(QLatin1String("week/"))) {
            written << it->first;
            // erase returns the entry after the removed one, so the iterator is advanced by hand
            // only in the other branch.
            it = after.erase(it);
        } else {
            ++it;
        }
    }
    // With the output taken out, the rest must match in names and digests: a file added, removed
    // or altered elsewhere fails here.
    EXPECT_EQ(after, before);
    written.sort();
    EXPECT_EQ(written.join(' ').toStdString(),
              "week/index.html week/passages.csv week/per_hour.csv week/quality.csv "
              "week/readers.csv week/tags.csv");

    // Without --out the report goes to FOLDER/report; --from after the last file finds none.
    EXPECT_EQ(RunReport({}, dir.path()).exitCode, 0);
    EXPECT_TRUE(QFile::exists(dir.path(QStringLiteral("report/index.html"))));
    // The only hourly file is of 3 March, so starting from the 4th leaves nothing and gives exit
    // code 2.
    const ProgramRun later = RunReport({"--from", "2021-03-04"}, dir.path());
    EXPECT_EQ(later.exitCode, 2);
    EXPECT_TRUE(later.err.contains("for the dates asked")) << later.err.constData();
}

TEST(ReportProgram, ReplacesAnEarlierReportWholeButNeverAFolderInAFilesPlace)
{
    TempDir dir;
    Files files = ThirtyPassagesAt1400(1);
    WriteFiles(dir, files);
    const QString out = dir.path(QStringLiteral("out"));
    ASSERT_EQ(RunReport({dir.path(), "--out", out}, QDir::tempPath()).exitCode, 0);
    Row late;
    // Later than the last of the 30 passages at 14:48:20 and still within the same hourly file.
    late.timeMs = At("2021-03-03 14:59:00.000");
    files[QStringLiteral("20210303_140000.txt")].push_back(late);
    WriteFiles(dir, files);
    const ProgramRun again = RunReport({dir.path(), "--out", out}, QDir::tempPath());
    ASSERT_EQ(again.exitCode, 0) << again.err.constData();
    // The heading, the 30 passages of the first run and the late one: rows of the earlier report
    // must not remain beside the new ones.
    EXPECT_EQ(CsvRows(dir.read(QStringLiteral("out/passages.csv"))).size(), 1u + 31u);
    const QStringList entries = QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // The same six names as after a first run, so a second run may not leave an extra visible file
    // behind.
    EXPECT_EQ(entries.join(' ').toStdString(),
              "index.html passages.csv per_hour.csv quality.csv readers.csv tags.csv");

    ASSERT_TRUE(QFile::remove(out + QStringLiteral("/passages.csv")));
    // A folder now stands where the report's file would go, with a file in it that a forced
    // replacement would destroy.
    ASSERT_TRUE(QDir(out).mkdir(QStringLiteral("passages.csv")));
    dir.write(QStringLiteral("out/passages.csv/kept"), "a file of the user's");
    const ProgramRun blocked = RunReport({dir.path(), "--out", out}, QDir::tempPath());
    // Exit code 1, not 2: the arguments and the input are fine, and it is the writing that fails.
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_TRUE(blocked.err.contains("cannot replace")) << blocked.err.constData();
    EXPECT_EQ(dir.read(QStringLiteral("out/passages.csv/kept")), "a file of the user's");
}

} // namespace
