// SPDX-License-Identifier: Apache-2.0
#include "FileText.h"

#include "Errors.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

// Length of the valid UTF-8 sequence starting at p, or 0.
int validSequence(const unsigned char *p, qsizetype left)
{
    const unsigned char b = p[0];
    int len;
    char32_t min;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (left < len)
        return 0;
    char32_t cp = b & (0xFF >> (len + 1));
    for (int k = 1; k < len; ++k) {
        if ((p[k] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

QString DecodeFileBytes(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            out.append(QChar(p[i]));
            ++i;
            continue;
        }
        const int len = validSequence(p + i, n - i);
        if (len == 0) {
            out.append(QChar(char16_t(0xDC00 + p[i])));
            ++i;
        } else {
            out.append(QString::fromUtf8(reinterpret_cast<const char *>(p + i), len));
            i += len;
        }
    }
    return out;
}

QString ShownText(QString text)
{
    // Windows-1252 for 0x80..0x9F; the rest of the upper half is Latin-1.
    static constexpr char16_t Cp1252High[32]
        = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
           0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
           0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u >= 0xDC80 && u <= 0xDCFF) {
            const int b = u - 0xDC00;
            c = QChar(b < 0xA0 ? Cp1252High[b - 0x80] : char16_t(b));
        }
    }
    return text;
}

namespace {

// Runs of ASCII are copied in one go: the flush encodes a whole hour of passage lines, nearly all
// ASCII, on the GUI thread, and one append call per character made it the bulk of that time.
void AppendFileText(QByteArray &out, QStringView text)
{
    const char16_t *p = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype end = i;
        while (end < n && p[end] < 0x80)
            ++end;
        if (end > i) {
            const qsizetype at = out.size();
            out.resize(at + (end - i));
            char *dst = out.data() + at;
            for (; i < end; ++i)
                *dst++ = char(p[i]);
            continue;
        }
        const char16_t u = p[i];
        if (u >= 0xDC80 && u <= 0xDCFF) {
            out.append(char(u - 0xDC00)); // a byte kept from decoding
            ++i;
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            out.append(text.mid(i, 2).toUtf8());
            i += 2;
        } else {
            out.append(QString(QChar(u)).toUtf8());
            ++i;
        }
    }
}

} // namespace

QByteArray EncodeFileText(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    AppendFileText(out, text);
    return out;
}

QString FullFileName(const QString &fileName)
{
    return QFileInfo(fileName).absoluteFilePath();
}

QString ReadTextFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw VelmoraError::cannotOpen(FullFileName(fileName), file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw VelmoraError::cannotOpen(FullFileName(fileName), file.errorString());
    return DecodeFileBytes(bytes);
}

void WriteFileAtomically(const QString &fileName, const QByteArray &bytes, FileAccess access)
{
    // A rename would replace a read-only file too; refuse as a plain write would.
    const QFileInfo info(fileName);
    if (info.exists() && info.isFile() && !info.isWritable())
        throw VelmoraError::cannotCreate(FullFileName(fileName),
                                         QStringLiteral("Permission denied"));
    // The system's text for a folder in the file's place, not Qt's own wording of it.
    if (info.isDir())
        throw VelmoraError::cannotCreate(FullFileName(fileName),
                                         QString::fromLocal8Bit(std::strerror(EISDIR)));
    QSaveFile file(fileName);
    // Unbuffered: a short write (disk full, size limit) must show in write()'s count. Buffered,
    // Qt's flush takes a short write for success and commit() would install a truncated file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw VelmoraError::cannotCreate(FullFileName(fileName), file.errorString());
    // Before a byte is written: the secret is never readable by others, not even for a moment.
    if (access == FileAccess::OwnerOnly && ::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        file.cancelWriting();
        throw VelmoraError::cannotCreate(FullFileName(fileName), reason);
    }
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw VelmoraError::cannotCreate(FullFileName(fileName), reason);
    }
    // On disk before the rename makes it the file, and the rename itself on disk after it: a
    // power cut then leaves the old file or the whole new one, and a journal emptied after this
    // call never outlives the lines it held.
    if (::fdatasync(file.handle()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        file.cancelWriting();
        throw VelmoraError::cannotCreate(FullFileName(fileName), reason);
    }
    if (!file.commit())
        throw VelmoraError::cannotCreate(FullFileName(fileName), file.errorString());
    SyncFolderOf(fileName);
}

void SyncFolderOf(const QString &fileName)
{
    const int dir = ::open(QFile::encodeName(QFileInfo(fileName).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

QByteArray JoinCrLf(const QStringList &lines)
{
    qsizetype size = 0;
    for (const QString &line : lines)
        size += line.size() + 2;
    QByteArray out;
    out.reserve(size);
    for (const QString &line : lines) {
        AppendFileText(out, line);
        out.append("\r\n", 2);
    }
    return out;
}

} // namespace velmora
