// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Recording.h"
#include "ReportInput.h"
#include "Statistics.h"

#include <QByteArray>
#include <QIODevice>
#include <vector>

namespace velmora::report {

// The report's CSV files (RFC 4180: CR LF, a header row, fields quoted when they need it;
// UTF-8; times ISO 8601 in local time, durations in whole milliseconds).
class CsvFiles
{
public:
    // Of merged passages (MergePassages).
    CsvFiles(const Recording &recording, const FolderSetup &setup);

    // time,reader,duration_ms,tag,name,number,file,line: every passage, in time order. Written
    // in pieces: it is the one file as large as the recording. It reads nothing but the
    // passages, tags, names and files of the recording: it can be written while the statistics
    // and the checks are made.
    void writePassages(QIODevice &out) const;
    // hour,reader,passages,total_ms
    [[nodiscard]] QByteArray perHour(const Statistics &s) const;
    // tag,name,passages,total_ms,median_ms,first_seen,last_seen,readers
    [[nodiscard]] QByteArray tags(const Statistics &s) const;
    // reader,passages,total_ms,first_passage,last_passage,longest_silence_ms,silence_from,...
    [[nodiscard]] QByteArray readers(const Statistics &s) const;
    [[nodiscard]] QByteArray quality() const; // severity,check,file,line,reader,from,to,detail

    // A tag's name: from the tag list, else the last name a passage line gave it.
    [[nodiscard]] const QByteArray &tagName(qint32 tag) const { return m_tagNames[size_t(tag)]; }

private:
    const Recording &m_r;
    std::vector<QByteArray> m_tagNames; // UTF-8, by tag
    std::vector<QByteArray> m_lineNames; // UTF-8, by names index of a line
    std::vector<QByteArray> m_fileNames;
};

} // namespace velmora::report
