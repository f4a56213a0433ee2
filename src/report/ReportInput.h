// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Checks.h"
#include "LogFileName.h"
#include "Recording.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <functional>

namespace velmora::report {

struct ReportOptions
{
    QString folder;
    QDate from; // null: from the first file
    QDate to; // null: to the last file; inclusive
    CheckOptions checks;
    RepeatedHour repeatedHour;
    // Files read so far, of all; called after each file.
    std::function<void(int done, int all)> progress;
};

struct StationSetup;

// What the folder holds besides the passages: the settings the program would read, and the
// names of the tag list.
struct FolderSetup
{
    QString settingsPath; // empty: none found, the program's defaults apply
    qint64 maxDelayMs = 210;
    QString tagListPath;
    bool tagListRead = false;
    QString tagListProblem;
    QHash<QByteArray, QString> tagNames; // tag text -> names, "; " between several
    std::vector<LogFileName> files; // of the range, in time order
    // A collector's folder: its stations with files in the range, by name. The files above are
    // theirs, named "station/file"; the tag names those of each station's list too.
    std::vector<StationSetup> stations;
};

struct StationSetup
{
    QString name;
    FolderSetup setup;
};

// The settings file the program uses for this folder: velmora.ini in it (a portable copy, the
// demo), else the user's, $XDG_CONFIG_HOME/velmora/velmora.ini (the installed program).
[[nodiscard]] QString SettingsFileFor(const QString &folder);

// The names of a tag list file's bytes, by the program's rules.
[[nodiscard]] QHash<QByteArray, QString> ParseTagNames(const QByteArray &bytes);

// A folder that holds hourly files is one station's. One that holds none itself but has
// subfolders with plain names that do is a collector's, one subfolder per station.
[[nodiscard]] FolderSetup ScanFolder(const ReportOptions &options);

// Reads every file of the setup into a merged recording with its line checks done.
[[nodiscard]] Recording ReadFolder(const ReportOptions &options, const FolderSetup &setup);

} // namespace velmora::report
