// SPDX-License-Identifier: Apache-2.0
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

namespace velmora::test {

// Moves the process into a fresh folder and back again, and resolves the file helpers' names
// inside that folder through path().
TempDir::TempDir()
    : m_previous(QDir::currentPath())
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    QDir::setCurrent(m_dir.path());
}

TempDir::~TempDir()
{
    // Runs before m_dir is destroyed, so the process has left the folder when it is removed.
    QDir::setCurrent(m_previous);
}

QString TempDir::path(const QString &name) const
{
    return name.isEmpty() ? m_dir.path() : m_dir.filePath(name);
}

void TempDir::write(const QString &name, const QByteArray &bytes) const
{
    QFile f(path(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file");
}

QByteArray TempDir::read(const QString &name) const
{
    QFile f(path(name));
    // A file that cannot be opened reads as empty; exists() tells the two apart.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool TempDir::exists(const QString &name) const
{
    return QFile::exists(path(name));
}

} // namespace velmora::test
