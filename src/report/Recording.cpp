// SPDX-License-Identifier: Apache-2.0
#include "Recording.h"

#include "ReportText.h"
#include "core/CivilTime.h"
#include "core/PassageLine.h"

#include <sys/mman.h>

namespace velmora::report {

// Builds a Recording out of the text of passage files in two stages. ReadFileLines parses and
// checks one file by itself, leaving passages, findings and facts in a FileLines;
// RecordingReader::add then joins these to the recording, swapping tag and name texts for indexes
// and checking the numbering across files. Files must be added in order, because the numbering
// check compares neighbours and the merge takes the passages as one run a file. The file's bytes
// must stay in place until add() returns, since the parsed tags and names point into them.
void PreferLargePages(const void *data, size_t bytes)
{
    constexpr quintptr Large = quintptr(2) << 20;
    // The start is rounded up and the end down, so neighbouring memory is left out: 6 MB from
    // address 3 MB gives 4 MB to 8 MB. A range without a whole 2 MB page gives no call.
    const quintptr from = (quintptr(data) + Large - 1) & ~(Large - 1);
    const quintptr to = (quintptr(data) + bytes) & ~(Large - 1);
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
}

RecordingReader::RecordingReader(qint64 maxDelayMs, RepeatedHour repeatedHour)
    : m_repeatedHour(std::move(repeatedHour))
{
    m_recording.maxDelayMs = maxDelayMs;
    // Takes index 0 for passages without names, so that real names start at 1 and internNames can
    // read 0 as none seen yet.
    m_recording.names.emplace_back();
}

qint32 RecordingReader::internTag(QByteArrayView tag, quint64 key)
{
    // The table doubles once half full: 64 slots at the first tag, 128 when the 33rd call for a
    // new tag finds 32 stored. A free slot is thus left to end the search in findSlot, and the
    // size stays a power of two, as its mask needs.
    if (2 * m_recording.tags.size() >= m_tagSlots.size()) {
        std::vector<TagSlot> old(std::max<size_t>(64, 2 * m_tagSlots.size()));
        // After the swap m_tagSlots is the larger, empty table, so findSlot places the old entries
        // by the new mask.
        old.swap(m_tagSlots);
        for (const TagSlot &s : old) {
            if (s.tag >= 0)
                *findSlot(s.key) = s;
        }
    }
    TagSlot *const slot = findSlot(key);
    // A new tag's index is its position in tags; tagsWithNames and m_namesOfTag grow with it, so
    // that one index serves all three. The text is copied because the view points into the file's
    // bytes.
    if (slot->tag < 0) {
        *slot = TagSlot {key, qint32(m_recording.tags.size())};
        m_recording.tags.push_back(tag.toByteArray());
        m_recording.tagsWithNames.push_back(false);
        m_namesOfTag.push_back(0);
    }
    return slot->tag;
}

RecordingReader::TagSlot *RecordingReader::findSlot(quint64 key)
{
    // Fibonacci hashing: the numbers of a station's tags are often close together.
    const size_t mask = m_tagSlots.size() - 1;
    size_t i = size_t((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    // A taken slot with another key sends the search to the next one, from the last slot round to
    // 0. It ends at the key or at the free slot where the key belongs.
    while (m_tagSlots[i].tag >= 0 && m_tagSlots[i].key != key)
        i = (i + 1) & mask;
    return &m_tagSlots[i];
}

qint32 RecordingReader::internNames(qint32 tag, QByteArrayView names)
{
    // Entry 0 stands for a line without names, never for an empty names field: that one is a
    // field of its own, whichever names the tag's lines read before gave.
    qint32 &last = m_namesOfTag[size_t(tag)];
    // A tag mostly repeats its names, so comparing with its previous ones first saves a copy and a
    // hash lookup.
    if (last != 0 && m_recording.names[size_t(last)] == names)
        return last;
    if (!names.isEmpty())
        m_recording.tagsWithNames[size_t(tag)] = true;
    const QByteArray key = names.toByteArray();
    auto it = m_namesIndex.constFind(key);
    if (it == m_namesIndex.constEnd()) {
        it = m_namesIndex.insert(key, qint32(m_recording.names.size()));
        m_recording.names.push_back(key);
    }
    return last = *it;
}

void RecordingReader::reserveFor(qint64 bytes)
{
    Passages &ps = m_recording.passages;
    // The room is estimated from the file size before parsing, so that adding passages seldom
    // moves the array; a negative size counts as 0. The page advice follows at once, as it has to
    // come before the new memory is first written.
    ps.reserve(ps.size() + size_t(std::max<qint64>(bytes, 0) / ShortestPassageLine));
    PreferLargePages(ps.data(), ps.capacity() * sizeof(Passage));
}

void RecordingReader::addUnreadable(const LogFileName &name, const QString &reason)
{
    LogFile file;
    file.name = name;
    file.readable = false;
    // The file keeps its place in the list though it has no passages, so it can still be reported
    // along with the others.
    m_recording.files.push_back(file);
    Finding f;
    f.severity = Finding::Severity::Error;
    f.check = "unreadable-file";
    f.file = name.name;
    f.detail = QStringLiteral("cannot be read: %1").arg(reason);
    m_recording.findings.push_back(std::move(f));
}

void RecordingReader::add(FileLines &lines)
{
    // Taken before the push, this is the index the new entry gets. The passage count stored with
    // it must equal the number appended below: sortPassages finds the bounds of the runs by adding
    // these counts up.
    const auto fileIndex = quint16(m_recording.files.size());
    m_recording.files.push_back(LogFile {lines.name, lines.lines, int(lines.passages.size()), true,
                                         std::move(lines.facts)});
    for (const FileLines::Line &line : lines.passages) {
        Passage p = line.passage;
        p.tag = internTag(line.tag, line.tagNumber);
        // The count decides, not the text: an empty names field has a count of 1 and gets an entry
        // of its own.
        p.names = line.nameCount ? internNames(p.tag, line.names) : 0;
        p.file = fileIndex;
        // Needs p.file set, by which it looks up the file's name. Its notes go straight to the
        // recording, ahead of the file's own findings appended after the loop.
        checkNumber(p, p.number);
        m_recording.passages.push_back(p);
    }
    m_recording.findings.insert(m_recording.findings.end(),
                                std::make_move_iterator(lines.findings.begin()),
                                std::make_move_iterator(lines.findings.end()));
    lines.findings.clear();
}

void RecordingReader::checkNumber(const Passage &p, qint64 number)
{
    // In file order, the order the passages are added in.
    const std::vector<LogFile> &files = m_recording.files;
    // Parsed numbers have no sign, so a negative m_lastNumber means no passage came before. After
    // 57, both 57 and 1 count as a restart, while 60 passes: gaps are accepted.
    if (m_lastNumber >= 0 && number <= m_lastNumber) {
        Finding f;
        f.severity = Finding::Severity::Note;
        f.check = "numbering-restart";
        f.file = files[p.file].name.name;
        f.line = p.line;
        f.fromMs = p.timeMs;
        f.detail = QStringLiteral("passage numbers start again at %1 after %2%3: Clear Log "
                                  "or a new run of the program")
                       .arg(number)
                       .arg(m_lastNumber)
                       .arg(m_lastNumberFile == size_t(p.file)
                                ? QString()
                                : QStringLiteral(" in %1").arg(files[m_lastNumberFile].name.name));
        m_recording.findings.push_back(std::move(f));
    }
    // Stored after a restart too, so the following numbers are measured from the new start and one
    // restart gives one note.
    m_lastNumber = number;
    m_lastNumberFile = p.file;
}

namespace {

// The checks of one file's lines, in file order.
class LineChecks
{
public:
    LineChecks(const LogFileName &name, qint64 maxDelayMs, bool repeated, FileLines &into)
        : m_name(name)
        , m_hourStart(name.hourMs)
        , m_hourEnd(name.hourMs + MsPerHour)
        , m_maxDelayMs(maxDelayMs)
        , m_repeated(repeated)
        , m_into(into)
    {
    }

    void unparsable(int lineNo, const char *reason, QByteArrayView text)
    {
        // The reader and times are unknown here. The previous start and end stay as they were, so
        // the next readable line is compared with the last readable one.
        add(Finding::Severity::Error, "unparsable-line", lineNo, 0, Finding::NoTime,
            Finding::NoTime,
            QStringLiteral("%1: \"%2\"").arg(QLatin1String(reason), ShownLine(text)));
    }

    void check(const PassageLine &p, int lineNo)
    {
        // Lines are written when passages end, so a step back shows in the ends, not in the
        // starts: a long passage may rightly begin before the one above it. The first case that
        // fits is reported, with a step back ahead of the others.
        const qint64 end = p.timeMs + p.durationMs;
        const bool back = m_prevEnd != Finding::NoTime && end < m_prevEnd - BackStepMs;
        if (back)
            wentBack(p, lineNo, end);
        else if (p.timeMs >= m_hourEnd)
            late(p, lineNo, end);
        else if (m_prevStart != Finding::NoTime && p.timeMs - m_prevStart > MsPerHour)
            // Within the hour after a step back: no write of the program explains it.
            jumped(p, lineNo);
        else if (end < m_hourStart - EarlyLineMs)
            add(Finding::Severity::Error, "wrong-file", lineNo, p.reader, p.timeMs, Finding::NoTime,
                QStringLiteral("the passage ended %1 before its file's hour began")
                    .arg(ShownDuration(m_hourStart - end)));
        // A passage from before the hour's end, coming after late ones, shows that the lateness
        // did not last to the end of the file.
        if (p.timeMs < m_hourEnd && !facts().late.empty())
            facts().lateAtEnd = false;
        // Checked apart from the clock, so a line can have both findings. A duration equal to the
        // time-out is reported too.
        if (p.durationMs <= m_maxDelayMs)
            add(Finding::Severity::Error, "duration-not-above-timeout", lineNo, p.reader, p.timeMs,
                Finding::NoTime,
                QStringLiteral("duration %1 ms is not above the time-out of %2 ms")
                    .arg(p.durationMs)
                    .arg(m_maxDelayMs));
        m_prevStart = p.timeMs;
        // After a step back the clock's new reading is the measure for the lines that follow.
        m_prevEnd = back ? end : std::max(m_prevEnd, end);
        note(p, end);
    }

private:
    FileFacts &facts() { return m_into.facts; }

    void note(const PassageLine &p, qint64 end)
    {
        FileFacts &f = facts();
        if (f.firstNumber < 0)
            f.firstNumber = p.number;
        f.lastNumber = p.number;
        // The ends are the earliest and latest, since lines can be out of order; the numbers above
        // are those of the first and last lines read.
        f.firstEndMs = std::min(f.firstEndMs, end);
        f.lastEndMs = std::max(f.lastEndMs, end);
    }

    void wentBack(const PassageLine &p, int lineNo, qint64 end)
    {
        // In a repeated hour 02, a step back from 02:59 to a passage at 02:05 is the expected
        // repeat and is noted once for the file. One landing at 01:50 is still a warning.
        if (!m_repeated || HourOf(p.timeMs) != m_hourStart) {
            add(Finding::Severity::Warning, "clock-back", lineNo, p.reader, p.timeMs, m_prevEnd,
                QStringLiteral("the clock went back %1 between this line and the one before")
                    .arg(ShownDuration(m_prevEnd - end)));
        } else if (!m_repeatNoted) {
            m_repeatNoted = true;
            add(Finding::Severity::Note, "summer-time-repeat", lineNo, 0, m_hourStart, m_hourEnd,
                QStringLiteral("summer time ended: the hour %1 came twice and this file holds "
                               "both; the passages of the second are merged by their local time")
                    .arg(QString::fromLatin1(IsoHour(m_hourStart))));
        }
    }

    void late(const PassageLine &p, int lineNo, qint64 end)
    {
        // Late lines are gathered as facts, not findings. The first line of a file has no
        // predecessor, so its own start stands in.
        const qint64 prev = m_prevStart == Finding::NoTime ? p.timeMs : m_prevStart;
        facts().late.push_back(LateLine {lineNo, p.reader, p.timeMs, end, prev});
    }

    void jumped(const PassageLine &p, int lineNo)
    {
        add(Finding::Severity::Warning, "clock-jump", lineNo, p.reader, m_prevStart, p.timeMs,
            QStringLiteral("the clock jumped forward %1 between this line and the one before, "
                           "within one file")
                .arg(ShownDuration(p.timeMs - m_prevStart)));
    }

    void add(Finding::Severity s, const char *check, int line, int reader, qint64 from, qint64 to,
             QString detail)
    {
        m_into.findings.push_back(
            Finding {s, check, m_name.name, line, reader, from, to, std::move(detail)});
    }

    const LogFileName &m_name;
    const qint64 m_hourStart;
    const qint64 m_hourEnd;
    const qint64 m_maxDelayMs;
    const bool m_repeated;
    FileLines &m_into;
    bool m_repeatNoted = false;
    qint64 m_prevStart = Finding::NoTime;
    qint64 m_prevEnd = Finding::NoTime;
};

} // namespace

void ReadFileLines(const LogFileName &name, QByteArrayView bytes, qint64 maxDelayMs,
                   const RepeatedHour &repeatedHour, FileLines &into)
{
    // Everything left from an earlier file is reset, so one FileLines can serve for many files.
    into.name = name;
    into.lines = 0;
    into.passages.clear();
    into.findings.clear();
    into.facts = FileFacts();
    // An empty function means that no hour is repeated; otherwise it is asked once for the file.
    LineChecks checks(name, maxDelayMs, repeatedHour && repeatedHour(name.hourMs), into);
    PassageLine p;
    ForEachLine(bytes, [&](QByteArrayView text, int lineNo) {
        // Set before parsing, so refused lines count towards the total too.
        into.lines = lineNo;
        const char *reason = "";
        if (!ReadPassageLine(text, p, &reason)) {
            checks.unparsable(lineNo, reason, text);
            return;
        }
        checks.check(p, lineNo);
        // Tag and names stay as text here, because their indexes belong to the shared recording;
        // add() fills them in along with the file index.
        FileLines::Line &out = into.passages.emplace_back();
        out.passage.timeMs = p.timeMs;
        out.passage.number = p.number;
        out.passage.durationMs = p.durationMs;
        out.passage.line = lineNo;
        out.passage.reader = quint8(p.reader);
        out.tagNumber = p.tagNumber;
        out.tag = p.tag;
        out.names = p.names;
        out.nameCount = p.nameCount;
    });
}

} // namespace velmora::report
