// SPDX-License-Identifier: Apache-2.0
// velmora-report: the passages a folder of hourly files holds, as CSV files and a page.
#include "report/Report.h"
#include "report/SummerTime.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <cstdio>
#include <optional>
#include <unistd.h>

using namespace velmora::report;

namespace {

constexpr const char *Usage
    = "Usage: velmora-report [FOLDER] [--out DIR] [--from yyyy-mm-dd] [--to yyyy-mm-dd] [--open]\n";

constexpr const char *Help
    = "Reads the hourly passage files of FOLDER (yyyymmdd_hh0000.txt and the set-aside\n"
      "yyyymmdd_hh0000_NNN.txt) and the tag list named in its settings, checks them, and writes\n"
      "passages.csv, per_hour.csv, tags.csv, readers.csv, quality.csv and index.html.\n"
      "Nothing but the output folder is written; the program may keep recording meanwhile.\n"
      "A folder with no hourly files of its own but station folders that hold them (the\n"
      "collector's) is reported over all stations: readers named station:reader, each\n"
      "station checked on its own.\n"
      "\n"
      "  FOLDER              the folder Velmora records into (default: the current folder)\n"
      "  --out DIR           where the report goes (default: FOLDER/report)\n"
      "  --from yyyy-mm-dd   only the hourly files of this day and later\n"
      "  --to yyyy-mm-dd     only the hourly files of this day and earlier\n"
      "  --open              open index.html in the desktop's browser (xdg-open) when done\n"
      "  --help              this text\n"
      "  --version           the version\n"
      "\n"
      "The settings are read from FOLDER/velmora.ini, else from\n"
      "$XDG_CONFIG_HOME/velmora/velmora.ini (~/.config/velmora/velmora.ini).\n"
      "\n"
      "Exit status:\n"
      "  0  the report was written (findings about the data do not change this)\n"
      "  1  the report could not be written (or the stations have more than 15 readers in all)\n"
      "  2  bad usage, FOLDER is not a folder, or it holds no hourly file in the range\n";

// Hands back the exit status 2, so that parse() can report a mistake and end in one return
// statement.
int usageError(const QString &text)
{
    std::fprintf(stderr, "velmora-report: %s\n%s", qPrintable(text), Usage);
    return 2;
}

// An empty `out` means the default, which main() fills in once the folder is known. An invalid
// date means no limit on that side.
struct Arguments
{
    QString folder = QStringLiteral(".");
    QString out;
    QDate from;
    QDate to;
    bool open = false;
};

// Reads the arguments into `a`; an exit status when the program is to end here.
std::optional<int> parse(const QStringList &args, Arguments &a)
{
    // The folder has a default value, so its text cannot tell whether one was given; this flag
    // does, and a second folder is refused.
    bool folderGiven = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        // Checked before each args[++i], which would otherwise read past the end when the option
        // comes last.
        const bool hasValue = i + 1 < args.size();
        // Ends the parsing at once, so arguments after it are not looked at, while a mistake
        // before it has already been reported.
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            std::printf("%s\n%s", Usage, Help);
            return 0;
        }
        if (arg == QLatin1String("--version")) {
            std::printf("velmora-report %s\n", VELMORA_VERSION);
            return 0;
        }
        if (arg == QLatin1String("--open")) {
            a.open = true;
        } else if (arg == QLatin1String("--out")) {
            if (!hasValue)
                return usageError(QStringLiteral("--out needs a folder"));
            a.out = args[++i];
        } else if (arg == QLatin1String("--from") || arg == QLatin1String("--to")) {
            if (!hasValue)
                return usageError(arg + QStringLiteral(" needs a date"));
            const QString text = args[++i];
            // A day that does not exist, such as 2023-02-30, gives an invalid date just as
            // unreadable text does, and both are refused below.
            const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
            if (!date.isValid())
                return usageError(QStringLiteral("%1 %2 is not a date yyyy-mm-dd").arg(arg, text));
            (arg == QLatin1String("--from") ? a.from : a.to) = date;
        } else if (arg.startsWith(QLatin1Char('-')) && arg != QLatin1String("-")) {
            // A lone "-" does not get here; it is taken as a folder name.
            return usageError(QStringLiteral("unknown option %1").arg(arg));
        } else if (folderGiven) {
            return usageError(QStringLiteral("one folder only"));
        } else {
            a.folder = arg;
            folderGiven = true;
        }
    }
    // Compared only after the loop, because the two options may come in either order. The same day
    // for both is allowed and asks for that single day.
    if (a.from.isValid() && a.to.isValid() && a.to < a.from)
        return usageError(QStringLiteral("--to comes before --from"));
    return std::nullopt;
}

// The repeated and skipped hours come from the time zone of the machine that makes the report. A
// zone without clock changes yields an empty function for both.
ReportOptions optionsFor(const Arguments &a, bool terminal)
{
    ReportOptions options;
    options.folder = a.folder;
    options.from = a.from;
    options.to = a.to;
    options.repeatedHour = RepeatedHoursIn(QTimeZone::systemTimeZone());
    options.checks.skippedHour = SkippedHoursIn(QTimeZone::systemTimeZone());
    // Without a terminal no callback is set, so a redirected stderr is not filled with carriage
    // returns.
    if (terminal) {
        // Once the files are read the report is written, passages.csv while the rest is made.
        options.progress = [](int done, int all) {
            // The end is tested first because the total may itself be a multiple of 8. With 20
            // files the count is shown at 8 and 16, and the last call, at 20, switches to the
            // other message. The 30 blanks cover what is left of the longer count line.
            if (done == all)
                std::fprintf(stderr, "\rwriting the report...%30s\r", "");
            else if (done % 8 == 0)
                std::fprintf(stderr, "\rreading the hourly files: %d of %d", done, all);
        };
    }
    return options;
}

// The summary on stdout, and the page in the browser when asked.
int done(const Report &report, const Arguments &a)
{
    // Only findings of severity Error are counted here; the total printed before them covers the
    // other severities as well.
    int errors = 0;
    for (const Finding &f : report.recording.findings)
        errors += f.severity == Finding::Severity::Error ? 1 : 0;
    // Absolute, so the printed path can be used from another directory too.
    const QString page = QDir(a.out).absoluteFilePath(QStringLiteral("index.html"));
    std::printf("%lld passages from %lld files; %lld findings (%d errors)\n%s\n",
                static_cast<long long>(report.recording.passages.size()),
                static_cast<long long>(report.recording.files.size()),
                static_cast<long long>(report.recording.findings.size()), errors, qPrintable(page));
    // The browser must not hold our output open: a caller that reads it would wait for the
    // browser to close.
    QProcess opener;
    opener.setProgram(QStringLiteral("xdg-open"));
    opener.setArguments({page});
    opener.setStandardOutputFile(QProcess::nullDevice());
    opener.setStandardErrorFile(QProcess::nullDevice());
    // Started detached, so the browser can outlive this program. A failed start gives status 1
    // although the report itself has been written by then.
    if (a.open && !opener.startDetached()) {
        std::fprintf(stderr, "velmora-report: cannot start xdg-open to show %s\n",
                     qPrintable(page));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    Arguments a;
    // Tests whether there is a status, not its value: the 0 of --help ends the program as well.
    if (const std::optional<int> status = parse(args, a))
        return *status;
    if (!QFileInfo(a.folder).isDir()) {
        std::fprintf(stderr, "velmora-report: %s is not a folder\n", qPrintable(a.folder));
        return 2;
    }
    // Has to be settled before MakeReport() and done(), which both take the output folder from
    // here.
    if (a.out.isEmpty())
        a.out = QDir(a.folder).filePath(QStringLiteral("report"));
    // Asks about stderr because the progress goes there; with stdout sent to a file the progress
    // still shows.
    const bool terminal = isatty(STDERR_FILENO) != 0;
    const ReportOptions options = optionsFor(a, terminal);
    FolderSetup setup = ScanFolder(options);
    // Leaves before MakeReport() is called, so an empty range makes no report.
    if (setup.files.empty()) {
        std::fprintf(stderr, "velmora-report: no hourly file (yyyymmdd_hh0000.txt) in %s%s\n",
                     qPrintable(QDir(a.folder).absolutePath()),
                     a.from.isValid() || a.to.isValid() ? " for the dates asked" : "");
        return 2;
    }
    PageFacts facts;
    facts.folder = QDir(a.folder).absolutePath();
    facts.generated = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    facts.version = QStringLiteral(VELMORA_VERSION);
    Report report;
    // The setup is moved from and must not be used after this call. An empty string means success.
    const QString error = MakeReport(options, std::move(setup), a.out, facts, report);
    // Blanks out the progress line, so that the error or the summary starts on a clean one.
    if (terminal)
        std::fprintf(stderr, "%50s\r", "");
    if (!error.isEmpty()) {
        std::fprintf(stderr, "velmora-report: %s\n", qPrintable(error));
        return 1;
    }
    return done(report, a);
}
