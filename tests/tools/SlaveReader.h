// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QString>

namespace velmora::test {

// The reader's side of a simulated slot: the pseudo-terminal slave, opened non-blocking.
class SlaveReader
{
public:
    explicit SlaveReader(const QString &path);
    ~SlaveReader();
    SlaveReader(const SlaveReader &) = delete;
    SlaveReader &operator=(const SlaveReader &) = delete;

    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
    // Appends what arrives within waitMs (polling; returns early once something came).
    void readFor(int waitMs);
    // Reads until nothing more arrives for quietMs.
    void drain(int quietMs);

    QByteArray bytes;

private:
    int m_fd = -1;
};

} // namespace velmora::test
