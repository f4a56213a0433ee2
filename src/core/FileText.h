// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace velmora {

// Bytes of files to text and back. Valid UTF-8 is decoded; every other byte is kept as the lone
// surrogate U+DC00 + byte, so names in another encoding survive a load and save unchanged.
[[nodiscard]] QString DecodeFileBytes(const QByteArray &bytes);
[[nodiscard]] QByteArray EncodeFileText(const QString &text);

// Text as others are shown it: each byte that DecodeFileBytes kept undecoded becomes its
// Windows-1252 character, the single-byte text such files were written in (U+FFFD for the five
// bytes that code page leaves undefined). Valid Unicode throughout.
[[nodiscard]] QString ShownText(QString text);

// The full name that error texts show for a file name resolved against the working directory.
[[nodiscard]] QString FullFileName(const QString &fileName);

// Reads a whole file as text; raises "Cannot open file ..." when it cannot be read.
[[nodiscard]] QString ReadTextFile(const QString &fileName);

// Who may read the file written: as the file it replaces allowed (or the usual for a new one), or
// its owner alone (a file that holds a password).
enum class FileAccess { Kept, OwnerOnly };

// Replaces a file atomically (temporary file in the same folder, then rename), so a crash leaves
// the old or the new file. Raises "Cannot create file ..." on any failure.
void WriteFileAtomically(const QString &fileName, const QByteArray &bytes,
                         FileAccess access = FileAccess::Kept);

// Puts the folder entry of a file created or renamed on disk, so that its name survives a power
// cut too. Best effort: a folder that cannot be opened is left as it is.
void SyncFolderOf(const QString &fileName);

// Each line followed by CR LF; an empty list gives an empty file.
[[nodiscard]] QByteArray JoinCrLf(const QStringList &lines);

} // namespace velmora
