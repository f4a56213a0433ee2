// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ReaderFrame.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace velmora::sim {

// Where one simulated reader writes: the master side of a pseudo-terminal (the reader opens the
// slave path) or a real serial device.
class SimTerminal
{
public:
    enum class Write { Sent, Dropped, Failed };

    // A new pseudo-terminal: slave in raw mode so nothing is echoed or held back for a line
    // ending, master non-blocking so a reader that does not read never stalls the other slots.
    [[nodiscard]] static std::unique_ptr<SimTerminal> openPty(QString *error);
    // A serial device, raw, 57600 baud 8N1 (the reader's default line settings), non-blocking.
    [[nodiscard]] static std::unique_ptr<SimTerminal> openTty(const QString &path, QString *error);

    ~SimTerminal();
    SimTerminal(const SimTerminal &) = delete;
    SimTerminal &operator=(const SimTerminal &) = delete;

    // The path a reader opens.
    [[nodiscard]] const QString &path() const { return m_path; }

    // One frame in one write() call, so it reaches the reader as one read of 9 bytes. A frame
    // for a pty whose slave nobody has open is dropped, as a serial line would lose it; so is
    // one that meets a full buffer (the reader has the port open but does not read). When the buffer takes only part of a frame, the
    // rest goes out before the next frame, so the stream stays a sequence of whole frames; that
    // frame counts as dropped, as it reaches the reader late.
    Write write(const ReaderFrame &frame);
    // Any bytes in one write() call, kept to the same rules as a frame.
    Write write(const QByteArray &bytes);
    [[nodiscard]] QString lastError() const { return m_lastError; }
    // Someone has the other end open (always true for a real device).
    [[nodiscard]] bool heard() const;

private:
    SimTerminal(int writeFd, int keepOpenFd, QString path, bool isPtyMaster);

    int m_writeFd;
    int m_keepOpenFd; // unused for ptys: their slave is not held (see openPty)
    QString m_path;
    bool m_isPtyMaster;
    QString m_lastError;
    QByteArray m_unsent; // the rest of a frame the buffer took only in part
};

} // namespace velmora::sim
