#include "ReportInput.h"

#include "CivilTime.h"
#include "Merge.h"
#include "ReportText.h"
#include "core/FileText.h"
#include "core/TextConversion.h"
#include "storage/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
        setup.maxDelayMs = settings.maxDelayMs;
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

    std::vector<LogFileName> all = SelectLogFiles(dir.entryList(QDir::Files | QDir::Hidden));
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

Recording ReadFolder(const ReportOptions &options, const FolderSetup &setup)
{
    const QDir dir(options.folder);
    RecordingReader reader(setup.maxDelayMs, options.repeatedHour);
    int done = 0;
    for (const LogFileName &name : setup.files) {
        QFile file(dir.filePath(name.name));
        // Read whole: the program replaces its files by renaming a new one over them, so the
        // file opened here stays the one it was, whatever the program does meanwhile.
        if (!file.open(QIODevice::ReadOnly)) {
            reader.addUnreadable(name, file.errorString());
        } else {
            const QByteArray bytes = file.readAll();
            if (file.error() != QFileDevice::NoError)
                reader.addUnreadable(name, file.errorString());
            else
                reader.addFile(name, bytes);
        }
        if (options.progress)
            options.progress(++done, int(setup.files.size()));
    }
    Recording recording = reader.take();
    MergePassages(recording);
    return recording;
}

} // namespace velmora::report
