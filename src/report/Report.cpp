// SPDX-License-Identifier: Apache-2.0
#include "Report.h"

#include "CsvFiles.h"
#include "Stations.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>

namespace velmora::report {

namespace {

// Puts the written file in the place of the old one in one step. An old regular file is
// exchanged with the new one and then removed rather than renamed over: ext4 starts writing a
// file renamed over another to disk at once and waits for the old one's pending writes, tens of
// milliseconds for passages.csv, while the old file exchanged out is dropped from the cache
// unwritten.
bool replace(const QByteArray &part, const QByteArray &path)
{
    struct stat old;
    if (lstat(path.constData(), &old) == 0 && S_ISREG(old.st_mode)
        && renameat2(AT_FDCWD, part.constData(), AT_FDCWD, path.constData(), RENAME_EXCHANGE)
            == 0) {
        // The report is in place; an old file left by a failed removal is written over next time.
        std::remove(part.constData());
        return true;
    }
    // No old file, or a file system that cannot exchange.
    return std::rename(part.constData(), path.constData()) == 0;
}

// Empty when the file was written whole. Written beside and put in the old one's place, so a
// browser or a script never reads half a file; not synced, since a report can be made again.
QString writeFile(const QString &path, const std::function<void(QIODevice &)> &fill)
{
    const QString part = path + QStringLiteral(".part");
    QFile file(part);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("cannot write %1: %2").arg(part, file.errorString());
    fill(file);
    file.close();
    if (file.error() != QFileDevice::NoError) {
        const QString reason = file.errorString();
        file.remove();
        return QStringLiteral("cannot write %1: %2").arg(part, reason);
    }
    if (!replace(QFile::encodeName(part), QFile::encodeName(path))) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        file.remove();
        return QStringLiteral("cannot replace %1: %2").arg(path, reason);
    }
    return {};
}

// The statistics and the checks of a read folder.
void check(Report &report, const ReportOptions &options)
{
    report.statistics = ComputeStatistics(report.recording);
    // A collector's stations were checked each on its own (ReadStations).
    if (report.setup.stations.empty())
        CheckFolder(report.recording, report.statistics, options.checks);
    SortFindings(report.recording);
}

// Every file but passages.csv; what went wrong.
QStringList writeOthers(const Report &report, const CsvFiles &csv, const QDir &out,
                        const PageFacts &facts)
{
    QStringList errors;
    const auto put = [&](const char *name, const QByteArray &bytes) {
        const QString e
            = writeFile(out.filePath(QLatin1String(name)), [&](QIODevice &d) { d.write(bytes); });
        if (!e.isEmpty())
            errors << e;
    };
    put("per_hour.csv", csv.perHour(report.statistics));
    put("tags.csv", csv.tags(report.statistics));
    put("readers.csv", csv.readers(report.statistics));
    put("quality.csv", csv.quality());
    put("index.html",
        ReportPage(report.recording, report.statistics, report.setup, csv).html(facts));
    return errors;
}

// Writes passages.csv on a thread of its own while `meanwhile` runs; what either got wrong.
QString writeBesidePassages(const QDir &out, const CsvFiles &csv,
                            const std::function<QStringList()> &meanwhile)
{
    QString passagesError;
    PassagesCsv passagesCsv(csv);
    std::thread passages([&] {
        passagesError = writeFile(out.filePath(QStringLiteral("passages.csv")),
                                  [&](QIODevice &d) { passagesCsv.write(d); });
        passagesCsv.stop();
    });
    QStringList errors = meanwhile();
    // The rest is made sooner: this thread then formats pieces of passages.csv too.
    passagesCsv.help();
    passages.join();
    if (!passagesError.isEmpty())
        errors.prepend(passagesError);
    return errors.join(QLatin1Char('\n'));
}

QString cannotCreate(const QString &outDir)
{
    return QStringLiteral("cannot create the folder %1").arg(outDir);
}

} // namespace

QString MakeReport(const ReportOptions &options, FolderSetup setup, const QString &outDir,
                   const PageFacts &facts, Report &report)
{
    QString problem;
    report.recording = setup.stations.empty() ? ReadFolder(options, setup)
                                              : ReadStations(options, setup, &problem);
    report.setup = std::move(setup);
    if (!problem.isEmpty())
        return problem;
    if (!QDir().mkpath(outDir)) {
        check(report, options);
        return cannotCreate(outDir);
    }
    const QDir out(outDir);
    const CsvFiles csv(report.recording, report.setup);
    // The checks add findings while passages.csv is written: it reads none of them.
    return writeBesidePassages(out, csv, [&] {
        check(report, options);
        return writeOthers(report, csv, out, facts);
    });
}

} // namespace velmora::report
