// SPDX-License-Identifier: Apache-2.0
#include "Recording.h"

#include "CivilTime.h"
#include "PassageLine.h"
#include "ReportText.h"

namespace velmora::report {

RecordingReader::RecordingReader(qint64 maxDelayMs, RepeatedHour repeatedHour)
    : m_repeatedHour(std::move(repeatedHour))
{
    m_recording.maxDelayMs = maxDelayMs;
    m_recording.names.emplace_back();
}

qint32 RecordingReader::internTag(QByteArrayView tag, quint64 key)
{
    if (2 * m_recording.tags.size() >= m_tagSlots.size()) {
        std::vector<TagSlot> old(std::max<size_t>(64, 2 * m_tagSlots.size()));
        old.swap(m_tagSlots);
        for (const TagSlot &s : old) {
            if (s.tag >= 0)
                *findSlot(s.key) = s;
        }
    }
    TagSlot *const slot = findSlot(key);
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
    while (m_tagSlots[i].tag >= 0 && m_tagSlots[i].key != key)
        i = (i + 1) & mask;
    return &m_tagSlots[i];
}

qint32 RecordingReader::internNames(qint32 tag, QByteArrayView names)
{
    // Entry 0 stands for a line without names, never for an empty names field: that one is a
    // field of its own, whichever names the tag's lines read before gave.
    qint32 &last = m_namesOfTag[size_t(tag)];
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
    m_recording.passages.reserve(m_recording.passages.size()
                                 + size_t(std::max<qint64>(bytes, 0) / ShortestPassageLine));
}

void RecordingReader::addUnreadable(const LogFileName &name, const QString &reason)
{
    LogFile file;
    file.name = name;
    file.readable = false;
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
    const auto fileIndex = quint16(m_recording.files.size());
    m_recording.files.push_back(
        LogFile {lines.name, lines.lines, int(lines.passages.size()), true});
    for (const FileLines::Line &line : lines.passages) {
        Passage p = line.passage;
        p.tag = internTag(line.tag, line.tagNumber);
        p.names = line.nameCount ? internNames(p.tag, line.names) : 0;
        p.file = fileIndex;
        m_recording.setDuration(p, line.durationMs);
        m_recording.setNumber(p, line.number);
        checkNumber(p, line.number);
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
    m_lastNumber = number;
    m_lastNumberFile = p.file;
}

void ReadFileLines(const LogFileName &name, QByteArrayView bytes, qint64 maxDelayMs,
                   const RepeatedHour &repeatedHour, FileLines &into)
{
    into.name = name;
    into.lines = 0;
    into.passages.clear();
    into.findings.clear();
    const qint64 hourStart = name.hourMs;
    const qint64 hourEnd = hourStart + MsPerHour;
    const bool repeated = repeatedHour && repeatedHour(hourStart);
    bool repeatNoted = false;
    qint64 prevStart = Finding::NoTime;
    qint64 prevEnd = Finding::NoTime;

    const auto finding = [&](Finding::Severity s, const char *check, int line, int reader,
                             qint64 from, qint64 to, QString detail) {
        Finding f;
        f.severity = s;
        f.check = check;
        f.file = name.name;
        f.line = line;
        f.reader = reader;
        f.fromMs = from;
        f.toMs = to;
        f.detail = std::move(detail);
        into.findings.push_back(std::move(f));
    };

    PassageLineReader reader;
    PassageLine p;
    ForEachLine(bytes, [&](QByteArrayView text, int lineNo) {
        into.lines = lineNo;
        const char *reason = "";
        if (!reader.read(text, p, &reason)) {
            finding(Finding::Severity::Error, "unparsable-line", lineNo, 0, Finding::NoTime,
                    Finding::NoTime,
                    QStringLiteral("%1: \"%2\"").arg(QLatin1String(reason), ShownLine(text)));
            return;
        }
        const qint64 end = p.timeMs + p.durationMs;

        // One finding per line about where its time lies: the step from the line before first.
        bool placed = false;
        if (prevEnd != Finding::NoTime && end < prevEnd - BackStepMs) {
            placed = true;
            if (repeated && HourOf(p.timeMs) == hourStart) {
                if (!repeatNoted)
                    finding(Finding::Severity::Note, "summer-time-repeat", lineNo, 0, hourStart,
                            hourEnd,
                            QStringLiteral("summer time ended: the hour %1 came twice and this "
                                           "file holds both; the passages of the second are "
                                           "merged by their local time")
                                .arg(QString::fromLatin1(IsoHour(hourStart))));
                repeatNoted = true;
            } else {
                finding(Finding::Severity::Warning, "clock-back", lineNo, p.reader, p.timeMs,
                        prevEnd,
                        QStringLiteral("the clock went back %1 between this line and the one "
                                       "before")
                            .arg(ShownDuration(prevEnd - end)));
            }
        } else if (prevStart != Finding::NoTime && p.timeMs - prevStart > MsPerHour) {
            placed = true;
            finding(Finding::Severity::Warning, "clock-jump", lineNo, p.reader, prevStart, p.timeMs,
                    QStringLiteral("the clock jumped forward %1 between this line and the one "
                                   "before, within one file")
                        .arg(ShownDuration(p.timeMs - prevStart)));
        }
        if (!placed && (end < hourStart - EarlyLineMs || p.timeMs >= hourEnd + LateLineMs)) {
            const bool early = end < hourStart - EarlyLineMs;
            finding(early ? Finding::Severity::Error : Finding::Severity::Warning, "wrong-file",
                    lineNo, p.reader, p.timeMs, Finding::NoTime,
                    early ? QStringLiteral("the passage ended %1 before its file's hour began")
                                .arg(ShownDuration(hourStart - end))
                          : QStringLiteral("the line is %1 after its file's hour: the clock "
                                           "jumped, or the program wrote it into the file of "
                                           "the last hour it had written after a long pause")
                                .arg(ShownDuration(p.timeMs - hourEnd)));
        }
        if (p.durationMs <= maxDelayMs)
            finding(Finding::Severity::Error, "duration-not-above-timeout", lineNo, p.reader,
                    p.timeMs, Finding::NoTime,
                    QStringLiteral("duration %1 ms is not above the time-out of %2 ms")
                        .arg(p.durationMs)
                        .arg(maxDelayMs));
        prevStart = p.timeMs;
        // After a step back the clock's new reading is the measure for the lines that follow.
        prevEnd = placed ? end : std::max(prevEnd, end);

        FileLines::Line &out = into.passages.emplace_back();
        out.passage.timeMs = p.timeMs;
        out.number = p.number;
        out.durationMs = p.durationMs;
        out.passage.line = lineNo;
        out.passage.reader = quint8(p.reader);
        out.tagNumber = p.tagNumber;
        out.tag = p.tag;
        out.names = p.names;
        out.nameCount = p.nameCount;
    });
}

} // namespace velmora::report
