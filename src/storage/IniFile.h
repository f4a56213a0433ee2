// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace velmora {

// A small INI editor that changes only the lines it writes; every other line stays byte for byte.
//
// How the file is read:
// - Lines end at CR LF, LF or CR; each line keeps its own ending. Lines added by a write take
//   the file's first line ending (LF for a file that has none yet).
// - Blanks (codes 0 to 32) around section names, keys and values do not count.
// - A line whose first non-blank character is ";" or "#" is a comment, even with an "=" in it.
// - "[name]" starts a section; text after the "]" is ignored.
// - Any other line with an "=" is a key: the text before the first "=" is the key, everything
//   after it the value (so values may hold "="). Quotes are part of the value.
// - Section and key names match without regard to case. When a key or a section appears twice,
//   the first one counts, for reading and for writing; the later ones are kept but not used.
// - Keys before the first section header, and lines that are none of the above, belong to no
//   section and are kept as they are.
// A leading UTF-8 byte order mark is kept and does not count. Bytes that are not valid UTF-8
// survive (core codec).
class IniFile
{
public:
    IniFile() = default;
    explicit IniFile(const QByteArray &bytes);

    [[nodiscard]] std::optional<QString> value(const QString &section, const QString &key) const;

    // Replaces the value of the key's first occurrence, keeping the text up to it; otherwise adds
    // the key after the last non-blank line of the section, or the section at the end of the file.
    void setValue(const QString &section, const QString &key, const QString &value);

    // Leaves the section holding exactly these keys, in this order. The first block of the
    // section keeps its header line and the blank lines that end it; all else in it is replaced.
    // Later blocks of the same name go, but for the blank lines that end them, so that no old
    // key is read again. A missing section is added as setValue adds one.
    void replaceSection(const QString &section, const QList<std::pair<QString, QString>> &entries);

    // Every key of the section in file order, with its value.
    [[nodiscard]] QList<std::pair<QString, QString>> entries(const QString &section) const;

    [[nodiscard]] QByteArray toBytes() const;

private:
    struct Line
    {
        QByteArray text;
        QByteArray eol;
    };
    struct Parsed
    {
        enum Kind { Other, Section, Key } kind = Other;
        QString name; // section or key name
        qsizetype valueAt = 0; // byte offset of the value in a key line
    };

    [[nodiscard]] static Parsed parse(const QByteArray &text);
    // Index of the first header of the section, or -1.
    [[nodiscard]] qsizetype findSection(const QString &section) const;
    // Index of the key line in the section's first block, or -1.
    [[nodiscard]] qsizetype findKey(qsizetype header, const QString &key) const;
    // One past the last non-blank line of the section that starts at the header.
    [[nodiscard]] qsizetype bodyEnd(qsizetype header) const;
    // Adds the section's header at the end of the file, set apart by a blank line; its index.
    qsizetype appendSection(const QString &section);
    void insertLine(qsizetype at, const QByteArray &text);

    QByteArray m_bom;
    QList<Line> m_lines;
    QByteArray m_eol = "\n";
};

} // namespace velmora
