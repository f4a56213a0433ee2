#include "CsvFiles.h"

#include "CivilTime.h"
#include "ReportText.h"

namespace velmora::report {

namespace {

void appendTime(QByteArray &out, qint64 ms)
{
    if (ms != Finding::NoTime)
        AppendIsoMs(out, ms);
}

void appendMedian(QByteArray &out, double median)
{
    const auto whole = qint64(median);
    AppendNumber(out, whole);
    if (double(whole) != median)
        out.append(".5");
}

} // namespace

CsvFiles::CsvFiles(const Recording &r, const Statistics &s, const FolderSetup &setup)
    : m_r(r)
    , m_s(s)
{
    m_lineNames.reserve(r.names.size());
    for (const QByteArray &names : r.names)
        m_lineNames.push_back(NameText(names).replace(QLatin1Char('\t'), QStringLiteral("; ")).toUtf8());
    m_tagNames.resize(r.tags.size());
    for (size_t t = 0; t < r.tags.size(); ++t) {
        const auto it = setup.tagNames.constFind(r.tags[t]);
        if (it != setup.tagNames.constEnd())
            m_tagNames[t] = it->toUtf8();
    }
    for (auto it = r.passages.crbegin(); it != r.passages.crend(); ++it) {
        QByteArray &name = m_tagNames[size_t(it->tag)];
        if (name.isEmpty() && it->names != 0)
            name = m_lineNames[size_t(it->names)];
    }
    for (const LogFile &f : r.files)
        m_fileNames.push_back(f.name.name.toUtf8());
}

void CsvFiles::writePassages(QIODevice &out) const
{
    constexpr qsizetype Piece = 1 << 20;
    QByteArray buf;
    buf.reserve(Piece + 4096);
    buf.append("time,reader,duration_ms,tag,name,number,file,line\r\n");
    for (const Passage &p : m_r.passages) {
        AppendIsoMs(buf, p.timeMs);
        buf.append(',');
        buf.append(char('0' + p.reader));
        buf.append(',');
        AppendNumber(buf, p.durationMs);
        buf.append(',');
        buf.append(m_r.tags[size_t(p.tag)]);
        buf.append(',');
        AppendCsvField(buf, p.names ? m_lineNames[size_t(p.names)] : m_tagNames[size_t(p.tag)]);
        buf.append(',');
        AppendNumber(buf, p.number);
        buf.append(',');
        buf.append(m_fileNames[p.file]);
        buf.append(',');
        AppendNumber(buf, p.line);
        buf.append("\r\n", 2);
        if (buf.size() >= Piece) {
            out.write(buf);
            buf.resize(0);
        }
    }
    out.write(buf);
}

QByteArray CsvFiles::perHour() const
{
    QByteArray out = "hour,reader,passages,total_ms\r\n";
    for (const HourRow &h : m_s.hours) {
        const QByteArray hour = IsoHour(h.hourMs);
        for (int n = 1; n <= 8; ++n) {
            if (!m_s.seen(n))
                continue;
            const Tally &t = h.readers[size_t(n)];
            out.append(hour);
            out.append(',');
            out.append(char('0' + n));
            out.append(',');
            AppendNumber(out, t.passages);
            out.append(',');
            AppendNumber(out, t.totalMs);
            out.append("\r\n");
        }
    }
    return out;
}

QByteArray CsvFiles::tags() const
{
    QByteArray out = "tag,name,passages,total_ms,median_ms,first_seen,last_seen,readers\r\n";
    for (const TagStats &t : m_s.tags) {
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
        out.append(ReaderList(t.readers));
        out.append("\r\n");
    }
    return out;
}

QByteArray CsvFiles::readers() const
{
    QByteArray out = "reader,passages,total_ms,first_passage,last_passage,longest_silence_ms,"
                     "silence_from,silence_to\r\n";
    for (int n = 1; n <= 8; ++n) {
        if (!m_s.seen(n))
            continue;
        const ReaderStats &r = m_s.readers[size_t(n)];
        out.append(char('0' + n));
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
        if (r.longestSilenceMs > 0)
            AppendIsoMs(out, r.silenceFromMs);
        out.append(',');
        if (r.longestSilenceMs > 0)
            AppendIsoMs(out, r.silenceToMs);
        out.append("\r\n");
    }
    return out;
}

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
            AppendNumber(out, f.reader);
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
