// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "OrderedWork.h"
#include "Recording.h"
#include "ReportInput.h"
#include "Statistics.h"

#include <QByteArray>
#include <QIODevice>
#include <cstring>
#include <optional>
#include <vector>

namespace velmora::report {

// The report's CSV files (RFC 4180: CR LF, a header row, fields quoted when they need it;
// UTF-8; times ISO 8601 in local time, durations in whole milliseconds).
class CsvFiles
{
public:
    // Of merged passages (MergePassages).
    CsvFiles(const Recording &recording, const FolderSetup &setup);

    // time,reader,duration_ms,tag,name,number,file,line: every passage, in time order
    // (PassagesCsv, on this thread alone); station first for a collector's folder.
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
    friend class PassagesCsv;
    const Recording &m_r;
    std::vector<QByteArray> m_tagNames; // UTF-8, by tag
    std::vector<QByteArray> m_lineNames; // UTF-8, by names index of a line
    std::vector<QByteArray> m_fileNames;
};

// passages.csv, the one file as large as the recording: formatted in pieces of about 1 MB, by
// whichever thread is free, and written in order. It reads nothing but the passages, tags,
// names and files of the recording: it can be written while the statistics and the checks are
// made, and another thread can help once those are done.
class PassagesCsv
{
public:
    explicit PassagesCsv(const CsvFiles &csv);

    // Formats and writes every piece; returns once all are written.
    void write(QIODevice &out);
    // Formats pieces for write() on another thread; returns once none is left to start.
    void help();
    // For when write() will not run (the file could not be opened): help() returns.
    void stop();

private:
    struct Piece
    {
        QByteArray bytes; // grown without clearing: every byte sent is written first
        size_t size = 0;
    };
    void format(size_t piece, Piece &into) const;

    // Texts of one field (names, tags, files) in one block, each with room after it to copy a
    // short one with a copy of fixed size: most fields are short, and a copy of any length
    // costs a call a field.
    class Fields
    {
    public:
        static constexpr size_t Short = 32;
        explicit Fields(const std::vector<QByteArray> &texts, bool asCsv);
        // Writes text i at p, and up to Short bytes past its end; returns its end.
        char *put(char *p, size_t i) const
        {
            const Text &t = m_texts[i];
            std::memcpy(p, m_bytes.data() + t.at, Short);
            if (t.size > Short)
                std::memcpy(p, m_bytes.data() + t.at, t.size);
            return p + t.size;
        }
        [[nodiscard]] size_t longest() const { return m_longest; }

    private:
        struct Text
        {
            size_t at = 0;
            size_t size = 0;
        };
        std::vector<Text> m_texts;
        std::vector<char> m_bytes; // Short bytes past the last text
        size_t m_longest = 0;
    };

    const CsvFiles &m_csv;
    Fields m_names; // CSV fields, by names index
    Fields m_tagNames; // the same, by tag
    Fields m_tags;
    Fields m_files;
    Fields m_readers; // "station:reader" of a collector's folder, by reader; else none
    Fields m_stations; // the same
    size_t m_lineBound = 0; // no line is longer
    size_t m_pieceBytes = 0; // room for m_perPiece lines
    size_t m_perPiece = 0; // passages
    std::vector<Piece> m_pieces; // by slot of m_work
    QIODevice *m_out = nullptr;
    std::optional<OrderedWork> m_work;
};

} // namespace velmora::report
