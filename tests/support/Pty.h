// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QString>
#include <termios.h>

namespace velmora::test {

// A pseudo-terminal pair in raw mode standing in for a serial reader: the program opens the
// slave path, the test writes the reader's bytes on the master.
class Pty
{
public:
    Pty();
    ~Pty();
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    [[nodiscard]] const QString &slavePath() const { return m_slavePath; }
    // Writes all bytes to the master; false when it is closed or the write fails.
    bool write(const QByteArray &bytes);
    // What the program sent, as far as it has arrived (never waits).
    [[nodiscard]] QByteArray readAvailable();
    // The reader goes away: the slave side sees a hang-up.
    void closeMaster();
    [[nodiscard]] bool masterOpen() const { return m_master >= 0; }
    // The line settings the program left on the terminal.
    [[nodiscard]] termios attributes() const;

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
};

} // namespace velmora::test
