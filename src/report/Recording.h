// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Finding.h"
#include "LogFileName.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>
#include <limits>
#include <vector>

namespace velmora::report {

// One passage of the merged data.
struct Passage
{
    qint64 timeMs = 0; // CivilTime.h
    qint64 durationMs = 0;
    qint64 number = 0;
    qint32 tag = 0; // index into Recording::tags
    qint32 names = 0; // index into Recording::names; 0: the line carries none
    qint32 line = 0;
    quint16 file = 0; // index into Recording::files
    quint8 reader = 0;
};

using Passages = std::vector<Passage>;

// A line whose passage began after its file's hour had ended.
struct LateLine
{
    int line = 0;
    int reader = 0;
    qint64 timeMs = 0;
    qint64 endMs = 0;
    qint64 prevStartMs = 0; // of the line before it in the file; its own when none
};

// What the folder checks need of a file, gathered while its lines are read.
struct FileFacts
{
    qint64 firstNumber = -1; // of its first and last passage line in file order; -1: none
    qint64 lastNumber = -1;
    qint64 firstEndMs = std::numeric_limits<qint64>::max(); // the earliest end of a passage
    qint64 lastEndMs = std::numeric_limits<qint64>::min(); // the latest
    std::vector<LateLine> late;
    bool lateAtEnd = true; // no line of the file's own hour follows a late line
};

struct LogFile
{
    LogFileName name;
    int lines = 0;
    int passages = 0;
    bool readable = true;
    FileFacts facts;
};

// Everything read from a folder: the files in time order, their passages, and what was found.
struct Recording
{
    std::vector<LogFile> files;
    Passages passages;
    std::vector<QByteArray> tags; // tag texts
    std::vector<QByteArray> names; // the names fields of lines, raw bytes, tabs kept; [0] empty
    std::vector<Finding> findings;
    qint64 maxDelayMs = 210;
    // By tag: whether any of its lines carries names with bytes in them. Empty when not known
    // (a recording not made by RecordingReader): then any tag may.
    std::vector<bool> tagsWithNames;
    // A collector's folder, one folder per station: by reader, its station and its name
    // "station:reader". Empty for one station's folder, whose readers go by their number.
    std::vector<QByteArray> stationOfReader;
    std::vector<QByteArray> readerNames;

    [[nodiscard]] QByteArray readerName(int reader) const
    {
        return readerNames.empty() ? QByteArray::number(reader) : readerNames[size_t(reader)];
    }

    [[nodiscard]] static qint64 endOf(const Passage &p) { return p.timeMs + p.durationMs; }
};

// Asks the kernel to back the whole 2 MB pages of an array with large pages. The two arrays as
// large as the recording (the passages, the durations for the medians) are first touched 4 kB at
// a time otherwise, a page fault each, costly on a virtual machine: on the generated week these
// two and the read buffers kept from file to file took the faults from 15,600 to about 3,300.
void PreferLargePages(const void *data, size_t bytes);

// Is this hour, a local date and hour, the one that the end of summer time repeats?
using RepeatedHour = std::function<bool(qint64 hourMs)>;

// The lines of one file, read and checked, before they join a recording: the passages with
// their tag and names still as the file's bytes. Files are read into these on several threads
// and join the recording one after the other, in time order (RecordingReader::add).
struct FileLines
{
    struct Line
    {
        Passage passage; // without its tag, names and file
        quint64 tagNumber = 0; // PassageLine::tagNumber
        QByteArrayView tag; // into the file's bytes
        QByteArrayView names; // the same; empty when nameCount is 0
        int nameCount = 0;
    };

    LogFileName name;
    int lines = 0;
    std::vector<Line> passages;
    std::vector<Finding> findings;
    FileFacts facts;
};

// How long after its file's hour a line may begin and never be a finding: the first write
// after the hour turned is up to a minute after it.
constexpr qint64 LateLineMs = 3 * 60 * 1000;
// How long before its file's hour a passage may have ended: a run's first write names its file
// by the hour of that write, and it comes up to a minute after the lines it holds.
constexpr qint64 EarlyLineMs = 2 * 60 * 1000;
// How far a passage's end may run backwards within a file before the clock is said to have gone
// back: passages close in the order of the program's ticks.
constexpr qint64 BackStepMs = 2000;

// Reads the lines of a file's bytes into `into` (emptied first), checking each on the way:
// lines that do not parse, that ended before their file's hour, whose duration is not above the
// time-out, and where the clock went back. Lines of a later hour are kept in the facts for the
// folder checks, which know the other files. `into` points into the bytes.
void ReadFileLines(const LogFileName &name, QByteArrayView bytes, qint64 maxDelayMs,
                   const RepeatedHour &repeatedHour, FileLines &into);

// Joins the files of a folder, in time order, into a Recording: each tag and each names field
// gets its number in the order it first comes.
class RecordingReader
{
public:
    RecordingReader(qint64 maxDelayMs, RepeatedHour repeatedHour);

    // Room for the passages of files of this many bytes, made once: growing the array as it
    // fills would copy it again and again.
    void reserveFor(qint64 bytes);
    // The next file, read by ReadFileLines; its findings are moved out of it. Passage numbers
    // that start again (Clear Log, a new run) are noted here, in file order.
    void add(FileLines &lines);
    void addUnreadable(const LogFileName &name, const QString &reason);

    [[nodiscard]] Recording take() { return std::move(m_recording); }

private:
    // The index of a tag, by its number (PassageLine::tagNumber).
    [[nodiscard]] qint32 internTag(QByteArrayView tag, quint64 key);
    [[nodiscard]] qint32 internNames(qint32 tag, QByteArrayView names);
    void checkNumber(const Passage &p, qint64 number);

    Recording m_recording;
    RepeatedHour m_repeatedHour;
    // Tags by their number: no text is built for a line. An open table kept at most half full,
    // so that a line's lookup is nearly always one slot.
    struct TagSlot
    {
        quint64 key = 0;
        qint32 tag = -1; // -1: empty
    };
    std::vector<TagSlot> m_tagSlots; // a power of two of them
    // The slot of the key, or the empty one where it goes.
    [[nodiscard]] TagSlot *findSlot(quint64 key);
    QHash<QByteArray, qint32> m_namesIndex;
    // The names each tag's last line carried, which its next line nearly always repeats.
    std::vector<qint32> m_namesOfTag;
    qint64 m_lastNumber = -1;
    size_t m_lastNumberFile = 0;
};

} // namespace velmora::report
