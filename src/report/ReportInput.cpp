// SPDX-License-Identifier: Apache-2.0
#include "ReportInput.h"

#include "Merge.h"
#include "ReportText.h"
#include "core/CivilTime.h"
#include "core/FileText.h"
#include "core/PassageLine.h"
#include "core/TextConversion.h"
#include "storage/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace velmora::report {

QString SettingsFileFor(const QString &folder)
{
    const QString beside = QDir(folder).filePath(QStringLiteral("velmora.ini"));
    if (QFileInfo(beside).isFile())
        return beside;
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!QDir::isAbsolutePath(config))
        config = QDir::home().filePath(QStringLiteral(".config"));
    const QString user = QDir(config).filePath(QStringLiteral("velmora/velmora.ini"));
    return QFileInfo(user).isFile() ? user : QString();
}

QHash<QByteArray, QString> ParseTagNames(const QByteArray &bytes)
{
    QHash<QByteArray, QString> names;
    for (const QString &raw : SplitLines(DecodeFileBytes(bytes))) {
        const QString line = Trim(raw);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('/'))
            || !line.contains(QLatin1Char('=')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QByteArray key = EncodeFileText(Trim(line.left(eq)));
        const QString name = NameText(EncodeFileText(Trim(line.mid(eq + 1))));
        if (name.isEmpty())
            continue;
        QString &known = names[key];
        // A tag that two entries hold carries both names, as in its passage lines.
        known = known.isEmpty() ? name : known + QStringLiteral("; ") + name;
    }
    return names;
}

namespace {

std::vector<LogFileName> hourlyFiles(const QDir &dir)
{
    // System: a broken link or anything else named like an hourly file is a finding too.
    return SelectLogFiles(dir.entryList(QDir::Files | QDir::System | QDir::Hidden));
}

// A name the collector would give a station's folder (its IsPlainName, which this library
// cannot link).
bool isStationName(const QString &name)
{
    if (name.isEmpty() || name.size() > 64 || name.startsWith(QLatin1Char('.')))
        return false;
    return std::all_of(name.cbegin(), name.cend(), [](QChar c) {
        return (c.unicode() < 128 && c.isLetterOrNumber()) || c == QLatin1Char('-')
            || c == QLatin1Char('_') || c == QLatin1Char('.');
    });
}

FolderSetup scanOne(const ReportOptions &options, const std::vector<LogFileName> &all)
{
    FolderSetup setup;
    const QDir dir(options.folder);
    setup.settingsPath = SettingsFileFor(options.folder);
    QString tagList = QStringLiteral("rfid_tags.txt");
    if (!setup.settingsPath.isEmpty()) {
        const Settings settings = SettingsFile(setup.settingsPath).ReadIniFile();
        setup.maxDelayMs = PresenceTimeoutMs(settings.maxDelayMs); // as the program used it
        tagList = settings.tagFileName;
    }
    // A bare or relative name is the program's, resolved against its working folder.
    setup.tagListPath = dir.filePath(tagList);
    QFile file(setup.tagListPath);
    if (file.open(QIODevice::ReadOnly)) {
        setup.tagNames = ParseTagNames(file.readAll());
        setup.tagListRead = true;
    } else {
        setup.tagListProblem = file.errorString();
    }

    const qint64 from = options.from.isValid()
        ? DaysFromCivil(options.from.year(), options.from.month(), options.from.day()) * MsPerDay
        : std::numeric_limits<qint64>::min();
    const qint64 to = options.to.isValid()
        ? (DaysFromCivil(options.to.year(), options.to.month(), options.to.day()) + 1) * MsPerDay
        : std::numeric_limits<qint64>::max();
    for (const LogFileName &f : all) {
        if (f.hourMs >= from && f.hourMs < to)
            setup.files.push_back(f);
    }
    return setup;
}

// The stations of a collector's folder that hold hourly files in the range, by name.
void scanStations(const ReportOptions &options, FolderSetup &setup)
{
    const QDir dir(options.folder);
    QStringList lists;
    if (setup.tagListRead)
        lists << setup.tagListPath;
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        ReportOptions station = options;
        station.folder = dir.filePath(name);
        const std::vector<LogFileName> all = hourlyFiles(QDir(station.folder));
        if (!isStationName(name) || all.empty())
            continue;
        StationSetup s {name, scanOne(station, all)};
        if (s.setup.files.empty())
            continue;
        for (LogFileName f : s.setup.files) {
            f.name = name + QLatin1Char('/') + f.name;
            setup.files.push_back(std::move(f));
        }
        // The folder's own tag list first, then each station's for the tags it does not name.
        for (auto it = s.setup.tagNames.cbegin(); it != s.setup.tagNames.cend(); ++it) {
            if (!setup.tagNames.contains(it.key()))
                setup.tagNames.insert(it.key(), it.value());
        }
        if (s.setup.tagListRead)
            lists << s.setup.tagListPath;
        setup.stations.push_back(std::move(s));
    }
    // The page names every list the names came from.
    if (!lists.isEmpty()) {
        setup.tagListPath = lists.join(QStringLiteral(", "));
        setup.tagListRead = true;
    }
}

} // namespace

FolderSetup ScanFolder(const ReportOptions &options)
{
    const std::vector<LogFileName> all = hourlyFiles(QDir(options.folder));
    FolderSetup setup = scanOne(options, all);
    if (all.empty())
        scanStations(options, setup);
    return setup;
}

namespace {

// The file's bytes into `buffer`, which keeps its memory from one file to the next (fresh memory
// costs a page fault every 4 kB); their number, or -1 with the reason when it cannot be read.
qsizetype readFile(const QFileInfo &info, QByteArray &buffer, QString *problem)
{
    if (info.exists() && !info.isFile()) {
        // A pipe or a device named like an hourly file: opening it could wait for ever.
        *problem = QStringLiteral("not a regular file");
        return -1;
    }
    // Read whole, to its end, which is past its size when the program has written to it
    // meanwhile: the program replaces its files by renaming a new one over them, so the file
    // opened here stays the one it was.
    QFile file(info.filePath());
    qsizetype size = 0;
    qint64 got = file.open(QIODevice::ReadOnly) ? 1 : -1;
    while (got > 0) {
        if (buffer.size() - size < 65536)
            buffer.resize(std::max(size + 65536, qsizetype(file.size()) + 65536));
        got = file.read(buffer.data() + size, buffer.size() - size);
        size += std::max<qint64>(got, 0);
    }
    if (got < 0)
        *problem = file.errorString();
    return got < 0 ? -1 : size;
}

// Files read and checked on several threads and added to the recording in turn, in time order:
// reading and checking the lines is most of the work, adding a file's lines, which numbers
// their tags and names, is little.
class FolderReader
{
public:
    FolderReader(const ReportOptions &options, const FolderSetup &setup)
        : m_options(options)
        , m_setup(setup)
        , m_reader(setup.maxDelayMs, options.repeatedHour)
    {
        const QDir dir(options.folder);
        qint64 bytes = 0;
        for (const LogFileName &name : setup.files) {
            m_infos.emplace_back(dir.filePath(name.name));
            bytes += m_infos.back().size();
            m_largest = std::max(m_largest, m_infos.back().size());
        }
        m_reader.reserveFor(bytes);
    }

    // Takes the next file not yet taken until none is left.
    void work()
    {
        QByteArray buffer;
        FileLines lines;
        // Room for the lines of the largest file at once, rather than grown and copied.
        lines.passages.reserve(size_t(m_largest / ShortestPassageLine + 1));
        for (size_t i; (i = m_nextToRead++) < m_infos.size();) {
            QString problem;
            const qsizetype size = readFile(m_infos[i], buffer, &problem);
            const bool read = size >= 0;
            if (read)
                ReadFileLines(m_setup.files[i], QByteArrayView(buffer.data(), size),
                              m_setup.maxDelayMs, m_options.repeatedHour, lines);
            std::unique_lock guard(m_lock);
            m_turn.wait(guard, [&] { return m_nextToAdd == i; });
            if (read)
                m_reader.add(lines);
            else
                m_reader.addUnreadable(m_setup.files[i], problem);
            ++m_nextToAdd;
            if (m_options.progress)
                m_options.progress(int(m_nextToAdd), int(m_infos.size()));
            guard.unlock();
            m_turn.notify_all();
        }
    }

    [[nodiscard]] Recording take() { return m_reader.take(); }

private:
    const ReportOptions &m_options;
    const FolderSetup &m_setup;
    std::vector<QFileInfo> m_infos;
    qint64 m_largest = 0;
    RecordingReader m_reader;
    std::atomic<size_t> m_nextToRead {0};
    std::mutex m_lock;
    std::condition_variable m_turn;
    size_t m_nextToAdd = 0;
};

} // namespace

Recording ReadFolder(const ReportOptions &options, const FolderSetup &setup)
{
    FolderReader reader(options, setup);
    std::thread other([&] { reader.work(); });
    reader.work();
    other.join();
    Recording recording = reader.take();
    MergePassages(recording);
    return recording;
}

} // namespace velmora::report
