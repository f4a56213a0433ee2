// SPDX-License-Identifier: Apache-2.0
#include "CsvFiles.h"

#include "ReportText.h"
#include "core/CivilTime.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace velmora::report {

namespace {

// Finding::NoTime gives an empty field; the caller still adds its comma, so the columns stay in
// step.
void appendTime(QByteArray &out, qint64 ms)
{
    if (ms != Finding::NoTime)
        AppendIsoMs(out, ms);
}

// Meant for whole numbers and halves, as the middle of an even count of whole milliseconds gives:
// 7.0 prints as "7", while 7.5 is cut to 7, differs from it and gets ".5".
void appendMedian(QByteArray &out, double median)
{
    const auto whole = qint64(median);
    AppendNumber(out, whole);
    if (double(whole) != median)
        out.append(".5");
}

} // namespace

// Names are copied here once, but the recording itself is kept by reference: it must outlive this
// object, and its findings are read only when quality() runs.
CsvFiles::CsvFiles(const Recording &r, const FolderSetup &setup)
    : m_r(r)
{
    m_lineNames.reserve(r.names.size());
    // One entry for each of r.names, in the same order, so a passage's names index works here
    // unchanged. Names parted by tabs become one text: "A", tab, "B" gives "A; B".
    for (const QByteArray &names : r.names)
        m_lineNames.push_back(
            NameText(names).replace(QLatin1Char('\t'), QStringLiteral("; ")).toUtf8());
    m_tagNames.resize(r.tags.size());
    for (size_t t = 0; t < r.tags.size(); ++t) {
        const auto it = setup.tagNames.constFind(r.tags[t]);
        if (it != setup.tagNames.constEnd())
            m_tagNames[t] = it->toUtf8();
    }
    // A tag the list does not name goes by the names of its last line that has some: looked
    // for from the end, until every tag whose lines carry names has them.
    size_t unnamed = 0;
    for (size_t t = 0; t < m_tagNames.size(); ++t) {
        // With tagsWithNames empty nothing is known about which tags have names, so each unnamed
        // tag counts as one to look for.
        const bool mayHaveNames = r.tagsWithNames.empty() || r.tagsWithNames[t];
        unnamed += m_tagNames[t].isEmpty() && mayHaveNames ? 1 : 0;
    }
    // The merged passages are in time order, so the first names met from the end are the tag's
    // last ones. The count ends the walk early; a tag counted but never named takes it back to the
    // first passage.
    for (auto it = r.passages.crbegin(); unnamed > 0 && it != r.passages.crend(); ++it) {
        QByteArray &name = m_tagNames[size_t(it->tag)];
        if (name.isEmpty() && it->names != 0) {
            name = m_lineNames[size_t(it->names)];
            // An empty names field leaves the tag unnamed: a line further back may name it.
            unnamed -= name.isEmpty() ? 0 : 1;
        }
    }
    for (const LogFile &f : r.files)
        m_fileNames.push_back(f.name.name.toUtf8());
}

namespace {

// "00" to "99".
constexpr auto TwoDigits = [] {
    // Number i sits at 2i and 2i + 1: 47 is the characters '4' and '7' at 94 and 95.
    std::array<char, 200> d {};
    for (int i = 0; i < 100; ++i) {
        d[size_t(2 * i)] = char('0' + i / 10);
        d[size_t(2 * i + 1)] = char('0' + i % 10);
    }
    return d;
}();

// The decimal digits of a number, written in place: the count first, then the digits from the
// last, two at a time, with no buffer to copy from.
char *putNumber(char *p, qint64 v)
{
    if (v < 0)
        *p++ = '-';
    // Negated as unsigned, since the lowest qint64 has no positive counterpart and negating it
    // signed would overflow.
    quint64 u = v < 0 ? quint64(0) - quint64(v) : quint64(v);
    int digits = 1;
    // The limit of 20 digits ends the loop once the bound, after 10^19, no longer fits in 64 bits
    // and wraps.
    for (quint64 bound = 10; digits < 20 && u >= bound; bound *= 10)
        ++digits;
    char *const end = p + digits;
    char *q = end;
    // For 12345 the end is p + 5: "45" is written, then "23", and u is left at 1. For 1234 the
    // pairs fill all the room and u ends at 0.
    for (; u >= 10; u /= 100) {
        q -= 2;
        std::memcpy(q, &TwoDigits[size_t(2 * (u % 100))], 2);
    }
    // Room is left only for an odd count of digits, which includes a plain 0.
    if (q > p)
        *--q = char('0' + u);
    return end;
}

// The value must be 0 to 99, as it indexes the table unchecked.
char *put2(char *p, qint64 v)
{
    std::memcpy(p, &TwoDigits[size_t(2 * v)], 2);
    return p + 2;
}

// The text of a time up to its minute, "yyyy-mm-ddThh:nn:", made again only when the minute
// changes: a week has a million passages and ten thousand minutes.
struct MinuteText
{
    qint64 minute = 0;
    bool known = false;
    char text[17];

    // The milliseconds of `timeMs` within its minute, `text` that minute's.
    unsigned update(qint64 timeMs)
    {
        const qint64 inMinute = timeMs - minute;
        // A time before the cached minute is checked for too, so the times need not rise.
        if (known && inMinute >= 0 && inMinute < 60'000)
            return unsigned(inMinute);
        const qint64 d = DayOf(timeMs);
        // At 13:05:07.250 this is 785, which gives 13 and 05 below, and 7250 is returned.
        const qint64 minuteOfDay = (timeMs - d) / 60'000;
        minute = d + minuteOfDay * 60'000;
        known = true;
        std::memcpy(text, IsoDay(d).constData(), 10);
        text[10] = 'T';
        put2(text + 11, minuteOfDay / 60);
        text[13] = ':';
        put2(text + 14, minuteOfDay % 60);
        text[16] = ':';
        return unsigned(timeMs - minute);
    }
};

} // namespace

// Texts lie end to end and are found by offset, not by pointer, because the block may move while
// it grows.
PassagesCsv::Fields::Fields(const std::vector<QByteArray> &texts, bool asCsv)
{
    m_texts.reserve(texts.size());
    QByteArray field;
    for (const QByteArray &t : texts) {
        field.clear();
        if (asCsv)
            AppendCsvField(field, t);
        const QByteArray &text = asCsv ? field : t;
        m_texts.push_back(Text {m_bytes.size(), size_t(text.size())});
        m_bytes.insert(m_bytes.end(), text.cbegin(), text.cend());
        m_longest = std::max(m_longest, size_t(text.size()));
    }
    // The fixed-size copy in put() reads Short bytes even from the last text, so the block must go
    // on that far past it.
    m_bytes.resize(m_bytes.size() + Short);
}

PassagesCsv::PassagesCsv(const CsvFiles &csv)
    : m_csv(csv)
    , m_names(csv.m_lineNames, true) // each field that repeats is formatted once
    , m_tagNames(csv.m_tagNames, true)
    , m_tags(csv.m_r.tags, false)
    , m_files(csv.m_fileNames, false)
    , m_readers(csv.m_r.readerNames, false)
    , m_stations(csv.m_r.stationOfReader, false)
{
    // A line holds at most six of these texts; the 128 bytes cover its time, numbers, separators
    // and line end. With a longest text of 40 the bound is 240 + 128 + 32 = 400.
    size_t longest = 0;
    for (const Fields *f : {&m_names, &m_tagNames, &m_tags, &m_files, &m_readers, &m_stations})
        longest = std::max(longest, f->longest());
    // The last short copy of a line may write past its end.
    m_lineBound = 6 * longest + 128 + Fields::Short;
    // A piece's room is one large page, 2 MB, of which its lines take about half: a write each.
    m_pieceBytes = std::max(size_t(2) << 20, m_lineBound);
    // At least 1, since a piece is never smaller than one line's bound. With a bound of 400 it is
    // 2097152 / 400 = 5242 passages.
    m_perPiece = m_pieceBytes / m_lineBound;
    const size_t passages = csv.m_r.passages.size();
    m_pieces.resize(4);
    // Rounded up, so the last piece may be short: 10000 passages at 5242 a piece make 2 pieces,
    // and no passages make none.
    m_work.emplace((passages + m_perPiece - 1) / m_perPiece, m_pieces.size(),
                   [this](size_t piece, size_t slot) { format(piece, m_pieces[slot]); },
                   [this](size_t, size_t slot) {
                       // Only the filled part is sent; the rest of the buffer is spare room or
                       // left from an earlier piece.
                       const Piece &p = m_pieces[slot];
                       m_out->write(p.bytes.data(), qint64(p.size));
                   });
}

// Changes nothing but the given piece, so threads can format different pieces at once. The writes
// through p are unchecked: a new column must also be allowed for in m_lineBound.
void PassagesCsv::format(size_t piece, Piece &into) const
{
    const Passages &passages = m_csv.m_r.passages;
    const size_t from = piece * m_perPiece;
    const size_t to = std::min(passages.size(), from + m_perPiece);
    const bool stations = !m_csv.m_r.readerNames.empty();
    if (size_t(into.bytes.size()) < m_pieceBytes)
        into.bytes.resize(qsizetype(m_pieceBytes));
    char *const start = into.bytes.data();
    char *p = start;
    MinuteText minute;
    for (size_t i = from; i < to; ++i) {
        const Passage &x = passages[i];
        if (stations) {
            p = m_stations.put(p, x.reader);
            *p++ = ',';
        }
        // Must come before the copy, as it may rewrite the minute's text. The rest, say 7250,
        // becomes "07", ".", "2" and "50".
        const unsigned ms = minute.update(x.timeMs);
        std::memcpy(p, minute.text, sizeof minute.text);
        p += sizeof minute.text;
        p = put2(p, ms / 1000);
        *p++ = '.';
        const unsigned z = ms % 1000;
        *p++ = char('0' + z / 100);
        p = put2(p, z % 100);
        *p++ = ',';
        if (stations)
            p = m_readers.put(p, x.reader);
        else
            *p++ = char('0' + x.reader);
        *p++ = ',';
        p = putNumber(p, x.durationMs);
        *p++ = ',';
        p = m_tags.put(p, size_t(x.tag));
        *p++ = ',';
        // A line's own names win over the tag's name, even one from the tag list; index 0 means
        // the line has none.
        p = x.names ? m_names.put(p, size_t(x.names)) : m_tagNames.put(p, size_t(x.tag));
        *p++ = ',';
        p = putNumber(p, x.number);
        *p++ = ',';
        p = m_files.put(p, x.file);
        *p++ = ',';
        p = putNumber(p, x.line);
        *p++ = '\r';
        *p++ = '\n';
    }
    into.size = size_t(p - start);
}

void PassagesCsv::write(QIODevice &out)
{
    // Set before the work runs, because sending a piece writes to it; the header also has to go
    // out before the first piece.
    m_out = &out;
    if (!m_csv.m_r.readerNames.empty())
        out.write("station,");
    out.write("time,reader,duration_ms,tag,name,number,file,line\r\n");
    m_work->run();
}

void PassagesCsv::help()
{
    m_work->help();
}

void PassagesCsv::stop()
{
    m_work->stop();
}

void CsvFiles::writePassages(QIODevice &out) const
{
    PassagesCsv(*this).write(out);
}

// A reader seen anywhere in the statistics gets a row in each listed hour, even one where it has
// no passages.
QByteArray CsvFiles::perHour(const Statistics &s) const
{
    QByteArray out = "hour,reader,passages,total_ms\r\n";
    for (const HourRow &h : s.hours) {
        const QByteArray hour = IsoHour(h.hourMs);
        for (int n = 1; n <= MaxReader; ++n) {
            if (!s.seen(n))
                continue;
            const Tally &t = h.readers[size_t(n)];
            out.append(hour);
            out.append(',');
            AppendCsvField(out, m_r.readerName(n));
            out.append(',');
            AppendNumber(out, t.passages);
            out.append(',');
            AppendNumber(out, t.totalMs);
            out.append("\r\n");
        }
    }
    return out;
}

// The name stays empty when neither the tag list nor a line gave one.
QByteArray CsvFiles::tags(const Statistics &s) const
{
    QByteArray out = "tag,name,passages,total_ms,median_ms,first_seen,last_seen,readers\r\n";
    for (const TagStats &t : s.tags) {
        out.append(m_r.tags[size_t(t.tag)]);
        out.append(',');
        AppendCsvField(out, m_tagNames[size_t(t.tag)]);
        out.append(',');
        AppendNumber(out, t.tally.passages);
        out.append(',');
        AppendNumber(out, t.tally.totalMs);
        out.append(',');
        appendMedian(out, t.medianMs);
        out.append(',');
        AppendIsoMs(out, t.firstMs);
        out.append(',');
        AppendIsoMs(out, t.lastMs);
        out.append(',');
        AppendCsvField(out, ReaderList(t.readers, m_r));
        out.append("\r\n");
    }
    return out;
}

QByteArray CsvFiles::readers(const Statistics &s) const
{
    QByteArray out = "reader,passages,total_ms,first_passage,last_passage,longest_silence_ms,"
                     "silence_from,silence_to\r\n";
    for (int n = 1; n <= MaxReader; ++n) {
        if (!s.seen(n))
            continue;
        const ReaderStats &r = s.readers[size_t(n)];
        AppendCsvField(out, m_r.readerName(n));
        out.append(',');
        AppendNumber(out, r.tally.passages);
        out.append(',');
        AppendNumber(out, r.tally.totalMs);
        out.append(',');
        AppendIsoMs(out, r.firstMs);
        out.append(',');
        AppendIsoMs(out, r.lastMs);
        out.append(',');
        AppendNumber(out, r.longestSilenceMs);
        out.append(',');
        // Without a silence both times are left empty, but their commas stay.
        if (r.longestSilenceMs > 0)
            AppendIsoMs(out, r.silenceFromMs);
        out.append(',');
        if (r.longestSilenceMs > 0)
            AppendIsoMs(out, r.silenceToMs);
        out.append("\r\n");
    }
    return out;
}

// Rows follow the order of the findings as they stand, so any sorting must be done before. A line
// or reader of 0 means none and gives an empty field.
QByteArray CsvFiles::quality() const
{
    QByteArray out = "severity,check,file,line,reader,from,to,detail\r\n";
    for (const Finding &f : m_r.findings) {
        out.append(SeverityName(f.severity));
        out.append(',');
        out.append(f.check);
        out.append(',');
        AppendCsvField(out, f.file.toUtf8());
        out.append(',');
        if (f.line)
            AppendNumber(out, f.line);
        out.append(',');
        if (f.reader)
            AppendCsvField(out, m_r.readerName(f.reader));
        out.append(',');
        appendTime(out, f.fromMs);
        out.append(',');
        appendTime(out, f.toMs);
        out.append(',');
        AppendCsvField(out, f.detail.toUtf8());
        out.append("\r\n");
    }
    return out;
}

} // namespace velmora::report
