// SPDX-License-Identifier: Apache-2.0
#include "Report.h"

#include "CsvFiles.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

namespace velmora::report {

namespace {

// Empty when the file was written whole. Written beside and renamed over the old one, so a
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
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData())
        != 0) {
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
    std::thread passages([&] {
        passagesError = writeFile(out.filePath(QStringLiteral("passages.csv")),
                                  [&](QIODevice &d) { csv.writePassages(d); });
    });
    QStringList errors = meanwhile();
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

Report BuildReport(const ReportOptions &options, FolderSetup setup)
{
    Report report;
    report.recording = ReadFolder(options, setup);
    report.setup = std::move(setup);
    check(report, options);
    return report;
}

QString WriteReport(const Report &report, const QString &outDir, const PageFacts &facts)
{
    if (!QDir().mkpath(outDir))
        return cannotCreate(outDir);
    const QDir out(outDir);
    const CsvFiles csv(report.recording, report.setup);
    return writeBesidePassages(out, csv, [&] { return writeOthers(report, csv, out, facts); });
}

QString BuildAndWriteReport(const ReportOptions &options, FolderSetup setup,
                            const QString &outDir, const PageFacts &facts, Report &report)
{
    report.recording = ReadFolder(options, setup);
    report.setup = std::move(setup);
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
