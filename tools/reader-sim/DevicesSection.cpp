#include "DevicesSection.h"

#include <QFile>
#include <QSaveFile>

namespace velmora::sim {

namespace {

// Lines with their own terminators (LF, CR LF or a lone CR), so joining them gives the input back.
QList<QByteArray> SplitKeepingEnds(const QByteArray &text)
{
    QList<QByteArray> lines;
    qsizetype begin = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r')
            continue;
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        lines.append(text.mid(begin, i + 1 - begin));
        begin = i + 1;
    }
    if (begin < text.size())
        lines.append(text.mid(begin));
    return lines;
}

QByteArray EndOf(const QByteArray &line)
{
    if (line.endsWith("\r\n"))
        return "\r\n";
    if (line.endsWith('\n'))
        return "\n";
    if (line.endsWith('\r'))
        return "\r";
    return {};
}

// Blanks are the bytes 0 to 32, as the program's own INI reader counts them.
QByteArray Trimmed(const QByteArray &line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && static_cast<unsigned char>(line[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(line[end - 1]) <= 32)
        --end;
    return line.mid(begin, end - begin);
}

bool IsBlank(const QByteArray &line)
{
    return Trimmed(line).isEmpty();
}

std::optional<QByteArray> SectionName(const QByteArray &line)
{
    const QByteArray t = Trimmed(line);
    const qsizetype close = t.indexOf(']');
    if (!t.startsWith('[') || close < 0)
        return std::nullopt;
    return Trimmed(t.mid(1, close - 1));
}

bool IsDevicesHeader(const QByteArray &line)
{
    const auto name = SectionName(line);
    return name && name->compare("devices", Qt::CaseInsensitive) == 0;
}

} // namespace

QByteArray UpdateDevicesSection(const QByteArray &ini, const QList<QByteArray> &devices)
{
    // A byte order mark stays where it is and does not hide a section header on the first line.
    const QByteArray bom
        = ini.startsWith("\xEF\xBB\xBF") ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    const QList<QByteArray> lines = SplitKeepingEnds(ini.mid(bom.size()));
    QByteArray eol = "\n";
    for (const QByteArray &line : lines) {
        if (!EndOf(line).isEmpty()) {
            eol = EndOf(line);
            break;
        }
    }
    QByteArray entries;
    for (qsizetype i = 0; i < devices.size(); ++i)
        entries += "COM" + QByteArray::number(i + 1) + '=' + devices[i] + eol;

    QByteArray out = bom;
    bool written = false;
    qsizetype i = 0;
    while (i < lines.size()) {
        if (!IsDevicesHeader(lines[i])) {
            out += lines[i++];
            continue;
        }
        qsizetype end = i + 1;
        while (end < lines.size() && !SectionName(lines[end]))
            ++end;
        qsizetype keepFrom = end;
        while (keepFrom > i + 1 && IsBlank(lines[keepFrom - 1]))
            --keepFrom;
        if (!written) {
            out += lines[i];
            if (EndOf(lines[i]).isEmpty())
                out += eol;
            out += entries;
            written = true;
        }
        for (qsizetype k = keepFrom; k < end; ++k)
            out += lines[k];
        i = end;
    }
    if (!written) {
        if (!lines.isEmpty() && EndOf(out).isEmpty())
            out += eol;
        if (!lines.isEmpty() && !IsBlank(lines.last()))
            out += eol;
        out += "[devices]" + eol + entries;
    }
    return out;
}

std::optional<QString> WriteDevicesFile(const QString &path, const QList<QByteArray> &devices)
{
    QByteArray old;
    QFile in(path);
    if (in.exists()) {
        if (!in.open(QIODevice::ReadOnly))
            return QStringLiteral("Cannot open file \"%1\". %2").arg(path, in.errorString());
        old = in.readAll();
        in.close();
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(UpdateDevicesSection(old, devices)) < 0
        || !out.commit())
        return QStringLiteral("Cannot create file \"%1\". %2").arg(path, out.errorString());
    return std::nullopt;
}

} // namespace velmora::sim
