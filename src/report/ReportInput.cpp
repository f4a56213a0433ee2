// SPDX-License-Identifier: Apache-2.0
#include "ReportInput.h"

#include "CivilTime.h"
#include "Merge.h"
#include "PassageLine.h"
#include "ReportText.h"
#include "core/FileText.h"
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

FolderSetup ScanFolder(const ReportOptions &options)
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

    // System: a broken link or anything else named like an hourly file is a finding too.
    std::vector<LogFileName> all
        = SelectLogFiles(dir.entryList(QDir::Files | QDir::System | QDir::Hidden));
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

namespace {

using Buffer = std::vector<char, LargeAllocator<char>>;

// The whole file into `buffer`, which keeps its memory from one file to the next; its size, or
// -1 when it could not be read. Read to its end, which is past its size when the program has
// written to it meanwhile.
qint64 readWhole(QFile &file, Buffer &buffer)
{
    constexpr qint64 Room = 64 * 1024;
    qint64 size = 0;
    for (;;) {
        if (qint64(buffer.size()) - size < Room)
            buffer.resize(size_t(std::max(
                {qint64(buffer.size()) * 2, file.size() + Room, qint64(LargeArrayBytes)})));
        const qint64 got = file.read(buffer.data() + size, qint64(buffer.size()) - size);
        if (got < 0)
            return -1;
        if (got == 0)
            return size;
        size += got;
    }
}

// Reads the file whole into `buffer`; false, with the reason, when it cannot be read.
bool readFile(const QFileInfo &info, Buffer &buffer, qint64 *size, QString *problem)
{
    if (info.exists() && !info.isFile()) {
        // A pipe or a device named like an hourly file: opening it could wait for ever.
        *problem = QStringLiteral("not a regular file");
        return false;
    }
    // Read whole: the program replaces its files by renaming a new one over them, so the file
    // opened here stays the one it was, whatever the program does meanwhile.
    QFile file(info.filePath());
    *size = file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ? readWhole(file, buffer) : -1;
    if (*size < 0)
        *problem = file.errorString();
    return *size >= 0;
}

} // namespace

Recording ReadFolder(const ReportOptions &options, const FolderSetup &setup)
{
    const QDir dir(options.folder);
    const size_t all = setup.files.size();
    std::vector<QFileInfo> infos;
    infos.reserve(all);
    qint64 bytes = 0;
    qint64 largest = 0;
    for (const LogFileName &name : setup.files) {
        infos.emplace_back(dir.filePath(name.name));
        bytes += infos.back().size();
        largest = std::max(largest, infos.back().size());
    }
    RecordingReader reader(setup.maxDelayMs, options.repeatedHour);
    reader.reserveFor(bytes);

    // Two threads read and check the files, each taking the next one not yet taken, and add
    // them to the recording in turn, in time order: reading and checking the lines is most of
    // the work, and adding a file's lines, which numbers their tags and names, is little.
    std::atomic<size_t> nextToRead {0};
    std::mutex lock;
    std::condition_variable turn;
    size_t nextToAdd = 0;
    const auto work = [&] {
        Buffer buffer;
        FileLines lines;
        // Room for the lines of the largest file at once, in large pages: grown line by line,
        // the array would be copied into fresh memory again and again, a page fault every
        // 4 kB.
        constexpr size_t LargeArrayLines
            = (LargeArrayBytes + sizeof(FileLines::Line) - 1) / sizeof(FileLines::Line);
        lines.passages.reserve(
            std::max(size_t(largest / ShortestPassageLine + 1), LargeArrayLines));
        for (size_t i; (i = nextToRead++) < all;) {
            const LogFileName &name = setup.files[i];
            qint64 size = 0;
            QString problem;
            const bool read = readFile(infos[i], buffer, &size, &problem);
            if (read)
                ReadFileLines(name, QByteArrayView(buffer.data(), size), setup.maxDelayMs,
                              options.repeatedHour, lines);
            std::unique_lock guard(lock);
            turn.wait(guard, [&] { return nextToAdd == i; });
            if (read)
                reader.add(lines);
            else
                reader.addUnreadable(name, problem);
            ++nextToAdd;
            if (options.progress)
                options.progress(int(nextToAdd), int(all));
            guard.unlock();
            turn.notify_all();
        }
    };
    std::thread other(work);
    work();
    other.join();
    Recording recording = reader.take();
    MergePassages(recording);
    return recording;
}

} // namespace velmora::report
