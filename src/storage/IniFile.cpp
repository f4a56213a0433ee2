// SPDX-License-Identifier: Apache-2.0
#include "IniFile.h"

#include "core/FileText.h"
#include "core/TextConversion.h"

namespace velmora {

namespace {

// Where char is signed, bytes from 128 up are negative and would pass as blanks, which would cut
// into UTF-8 letters; the cast prevents that.
bool isBlank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

// Gives text.size() when only blanks are left, which callers compare against to recognise a blank
// line.
qsizetype firstNonBlank(const QByteArray &text, qsizetype from = 0)
{
    while (from < text.size() && isBlank(text.at(from)))
        ++from;
    return from;
}

QString decodedTrimmed(const QByteArray &bytes)
{
    return Trim(DecodeFileBytes(bytes));
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

// Splits without losing a byte: "a=1\r\nb=2" becomes "a=1" with CR LF and "b=2" with an empty
// ending, and toBytes() joins them again.
IniFile::IniFile(const QByteArray &bytes)
{
    // A UTF-8 byte order mark (editors on other systems add one) must not hide the first header.
    if (bytes.startsWith("\xef\xbb\xbf"))
        m_bom = bytes.left(3);
    bool eolSeen = false;
    qsizetype start = m_bom.size();
    qsizetype i = start;
    const qsizetype n = bytes.size();
    while (i < n) {
        const char c = bytes.at(i);
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        // CR LF is taken as one ending; as two it would put an empty line between every pair of
        // lines.
        const qsizetype eolLength = (c == '\r' && i + 1 < n && bytes.at(i + 1) == '\n') ? 2 : 1;
        Line line {bytes.mid(start, i - start), bytes.mid(i, eolLength)};
        if (!eolSeen) {
            m_eol = line.eol;
            eolSeen = true;
        }
        m_lines.append(std::move(line));
        i += eolLength;
        start = i;
    }
    // Reached only when the file does not end in a line break. The empty ending marks this for
    // insertLine().
    if (start < n)
        m_lines.append(Line {bytes.mid(start), QByteArray()});
}

// Blank lines, comments and headers without "]" come back as Other. Such a broken header is not a
// key either, even with an "=" in it.
IniFile::Parsed IniFile::parse(const QByteArray &text)
{
    Parsed p;
    const qsizetype first = firstNonBlank(text);
    if (first >= text.size())
        return p;
    const char lead = text.at(first);
    if (lead == ';' || lead == '#')
        return p;
    if (lead == '[') {
        const qsizetype close = text.indexOf(']', first + 1);
        if (close < 0)
            return p;
        p.kind = Parsed::Section;
        p.name = decodedTrimmed(text.mid(first + 1, close - first - 1));
        return p;
    }
    // "=" is ASCII, so it never sits inside a multi-byte sequence or a kept byte.
    const qsizetype eq = text.indexOf('=');
    if (eq < 0)
        return p;
    p.kind = Parsed::Key;
    p.name = decodedTrimmed(text.left(eq));
    // In "Port = 80" the "=" is at 5 and the value at 7. With no value this is the length of the
    // text, so reading from it gives an empty string.
    p.valueAt = firstNonBlank(text, eq + 1);
    return p;
}

qsizetype IniFile::findSection(const QString &section) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const Parsed p = parse(m_lines.at(i).text);
        if (p.kind == Parsed::Section && sameName(p.name, section))
            return i;
    }
    return -1;
}

qsizetype IniFile::findKey(qsizetype header, const QString &key) const
{
    // Stops at the next header of whatever name, so a later block of the same section is not
    // searched.
    for (qsizetype i = header + 1; i < m_lines.size(); ++i) {
        const Parsed p = parse(m_lines.at(i).text);
        if (p.kind == Parsed::Section)
            break;
        if (p.kind == Parsed::Key && sameName(p.name, key))
            return i;
    }
    return -1;
}

std::optional<QString> IniFile::value(const QString &section, const QString &key) const
{
    const qsizetype header = findSection(section);
    if (header < 0)
        return std::nullopt;
    const qsizetype at = findKey(header, key);
    if (at < 0)
        return std::nullopt;
    const QByteArray &text = m_lines.at(at).text;
    return decodedTrimmed(text.mid(parse(text).valueAt));
}

// Unlike value(), this returns a repeated key each time it occurs in the block.
QList<std::pair<QString, QString>> IniFile::entries(const QString &section) const
{
    QList<std::pair<QString, QString>> out;
    const qsizetype header = findSection(section);
    if (header < 0)
        return out;
    for (qsizetype i = header + 1; i < m_lines.size(); ++i) {
        const QByteArray &text = m_lines.at(i).text;
        const Parsed p = parse(text);
        if (p.kind == Parsed::Section)
            break;
        if (p.kind == Parsed::Key)
            out.append({p.name, decodedTrimmed(text.mid(p.valueAt))});
    }
    return out;
}

// Lines from this index on move down by one, so an index a caller holds beyond it is out of date
// afterwards.
void IniFile::insertLine(qsizetype at, const QByteArray &text)
{
    // A last line without a line break gets one before anything follows it.
    if (at > 0 && m_lines.at(at - 1).eol.isEmpty())
        m_lines[at - 1].eol = m_eol;
    m_lines.insert(at, Line {text, m_eol});
}

// Starts from the header itself, so an empty section gives header + 1. Comments count as content:
// with the header at 0, a comment at 1 and a blank line at 2, the result is 2.
qsizetype IniFile::bodyEnd(qsizetype header) const
{
    qsizetype last = header;
    for (qsizetype i = header + 1; i < m_lines.size(); ++i) {
        const QByteArray &text = m_lines.at(i).text;
        if (parse(text).kind == Parsed::Section)
            break;
        if (firstNonBlank(text) < text.size())
            last = i;
    }
    return last + 1;
}

// No blank line is added to an empty file or after one that is already there.
qsizetype IniFile::appendSection(const QString &section)
{
    // A blank line sets the new section apart from what the file already holds.
    if (!m_lines.isEmpty() && firstNonBlank(m_lines.last().text) < m_lines.last().text.size())
        insertLine(m_lines.size(), QByteArray());
    insertLine(m_lines.size(), '[' + EncodeFileText(section) + ']');
    return m_lines.size() - 1;
}

void IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    const QByteArray encoded = EncodeFileText(value);
    const qsizetype header = findSection(section);
    if (header < 0) {
        appendSection(section);
        // The new header is now the last line, so the end of the file is the end of its section.
        insertLine(m_lines.size(), EncodeFileText(key) + '=' + encoded);
        return;
    }
    const qsizetype at = findKey(header, key);
    if (at >= 0) {
        QByteArray &text = m_lines[at].text;
        // Keeps the key's spelling and the blanks around "="; the old value goes together with any
        // blanks after it.
        text = text.left(parse(text).valueAt) + encoded;
        return;
    }
    // After the section's last non-blank line, so blank lines before the next header stay there.
    insertLine(bodyEnd(header), EncodeFileText(key) + '=' + encoded);
}

void IniFile::replaceSection(const QString &section,
                             const QList<std::pair<QString, QString>> &entries)
{
    qsizetype header = findSection(section);
    if (header < 0)
        header = appendSection(section);
    // Later blocks lie behind the first header, so removing them leaves its index valid. After a
    // removal the next line has moved to i, so i stays.
    qsizetype i = header + 1;
    while (i < m_lines.size()) {
        const Parsed p = parse(m_lines.at(i).text);
        if (p.kind == Parsed::Section && sameName(p.name, section))
            m_lines.remove(i, bodyEnd(i) - i);
        else
            ++i;
    }
    // Runs after the later blocks are gone and takes comments along with the keys; for an empty
    // section the count is 0.
    m_lines.remove(header + 1, bodyEnd(header) - (header + 1));
    qsizetype at = header + 1;
    for (const auto &[key, value] : entries)
        insertLine(at++, EncodeFileText(key) + '=' + EncodeFileText(value));
}

QByteArray IniFile::toBytes() const
{
    QByteArray out = m_bom;
    for (const Line &line : m_lines) {
        out.append(line.text);
        out.append(line.eol);
    }
    return out;
}

} // namespace velmora
