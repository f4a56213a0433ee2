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

Report BuildReport(const ReportOptions &options, FolderSetup setup)
{
    Report report;
    report.recording = ReadFolder(options, setup);
    report.setup = std::move(setup);
    report.statistics = ComputeStatistics(report.recording);
    CheckFolder(report.recording, report.statistics, options.checks);
    SortFindings(report.recording);
    return report;
}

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

} // namespace

QString WriteReport(const Report &report, const QString &outDir, const PageFacts &facts)
{
    if (!QDir().mkpath(outDir))
        return QStringLiteral("cannot create the folder %1").arg(outDir);
    const QDir out(outDir);
    const CsvFiles csv(report.recording, report.statistics, report.setup);

    // The passages are the bulk of the output: written beside the rest.
    QString passagesError;
    std::thread passages([&] {
        passagesError = writeFile(out.filePath(QStringLiteral("passages.csv")),
                                  [&](QIODevice &d) { csv.writePassages(d); });
    });
    QStringList errors;
    const auto put = [&](const char *name, const QByteArray &bytes) {
        const QString e
            = writeFile(out.filePath(QLatin1String(name)), [&](QIODevice &d) { d.write(bytes); });
        if (!e.isEmpty())
            errors << e;
    };
    put("per_hour.csv", csv.perHour());
    put("tags.csv", csv.tags());
    put("readers.csv", csv.readers());
    put("quality.csv", csv.quality());
    put("index.html",
        ReportPage(report.recording, report.statistics, report.setup, csv).html(facts));
    passages.join();
    if (!passagesError.isEmpty())
        errors.prepend(passagesError);
    return errors.join(QLatin1Char('\n'));
}

} // namespace velmora::report
