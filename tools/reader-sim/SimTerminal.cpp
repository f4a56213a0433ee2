// SPDX-License-Identifier: Apache-2.0
#include "SimTerminal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace velmora::sim {

namespace {

// Gives the simulator something to write a slot's bytes to: the master of a new pseudo-terminal or
// an existing serial device. The static factories set the descriptor up first and build the object
// last, so an object owns an open, raw, non-blocking descriptor, which its destructor closes.
// write asks heard whether anyone listens, sends without waiting, and keeps the rest of a partial
// write in m_unsent for the next call. ErrnoText reads the global errno, so it must run before any
// call that can change it.
QString ErrnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Passing B0 leaves the speed as it is, which suits a pseudo-terminal.
bool MakeRaw(int fd, speed_t speed)
{
    termios t {};
    if (tcgetattr(fd, &t) != 0)
        return false;
    // Raw mode passes all bytes through untouched. Otherwise the terminal could take 0x03, the ETX
    // of a frame, for Ctrl-C, or translate line ends inside a tag.
    cfmakeraw(&t);
    // CLOCAL ignores the modem control lines, so a device without a carrier signal still works.
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (speed != B0) {
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
    }
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

bool SetNonBlockingCloseOnExec(int fd)
{
    // Reads the flags first, so that O_NONBLOCK is added to them rather than replacing them.
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0
        && fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

} // namespace

std::unique_ptr<SimTerminal> SimTerminal::openPty(QString *error)
{
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        *error = QStringLiteral("openpty: %1").arg(ErrnoText());
        return nullptr;
    }
    if (!MakeRaw(slave, B0) || !SetNonBlockingCloseOnExec(master)
        || fcntl(slave, F_SETFD, FD_CLOEXEC) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        *error = QStringLiteral("pseudo-terminal set-up: %1").arg(ErrnoText());
        ::close(master);
        ::close(slave);
        return nullptr;
    }
    // The slave is not held: like a serial line, a reader that nobody has open loses its bytes
    // instead of queueing stale frames for whoever opens it later. Its raw settings stay with
    // the terminal while the master is open.
    ::close(slave);
    return std::unique_ptr<SimTerminal>(
        new SimTerminal(master, -1, QString::fromLocal8Bit(name), true));
}

std::unique_ptr<SimTerminal> SimTerminal::openTty(const QString &path, QString *error)
{
    // O_NOCTTY keeps the device from becoming the program's controlling terminal, and O_NONBLOCK
    // keeps open from waiting for a carrier.
    const int fd
        = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("%1: %2").arg(path, ErrnoText());
        return nullptr;
    }
    if (!MakeRaw(fd, B57600)) {
        *error = QStringLiteral("%1: not a terminal: %2").arg(path, ErrnoText());
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<SimTerminal>(new SimTerminal(fd, -1, path, false));
}

SimTerminal::SimTerminal(int writeFd, int keepOpenFd, QString path, bool isPtyMaster)
    : m_writeFd(writeFd)
    , m_keepOpenFd(keepOpenFd)
    , m_path(std::move(path))
    , m_isPtyMaster(isPtyMaster)
{
}

SimTerminal::~SimTerminal()
{
    ::close(m_writeFd);
    if (m_keepOpenFd >= 0)
        ::close(m_keepOpenFd);
}

bool SimTerminal::heard() const
{
    if (!m_isPtyMaster)
        return true;
    // The zero time-out makes this a look at the present state, without waiting.
    pollfd p{m_writeFd, POLLOUT, 0};
    // A pty master reports a hang-up while no process has the slave open.
    return ::poll(&p, 1, 0) >= 0 && !(p.revents & POLLHUP);
}

SimTerminal::Write SimTerminal::write(const ReaderFrame &frame)
{
    // The size is passed explicitly because frames contain zero bytes, at which a C string would
    // end.
    return write(QByteArray(reinterpret_cast<const char *>(frame.data()),
                            static_cast<qsizetype>(frame.size())));
}

SimTerminal::Write SimTerminal::write(const QByteArray &bytes)
{
    if (!heard()) {
        // The tail belongs to a reader that has gone; the next one to open the terminal must not
        // start with it.
        m_unsent.clear();
        return Write::Dropped;
    }
    bool failed = false;
    // Bytes written; 0 when the buffer is full or the write failed.
    const auto attempt = [&](const char *data, qsizetype size) -> qsizetype {
        ssize_t n;
        do {
            n = ::write(m_writeFd, data, static_cast<size_t>(size));
        } while (n < 0 && errno == EINTR);
        if (n >= 0)
            return n;
        // A full buffer is no failure: the bytes did not fit and the caller sees Dropped.
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            failed = true;
            m_lastError = QStringLiteral("%1: %2").arg(m_path, ErrnoText());
        }
        return 0;
    };
    // The old tail goes first, so new bytes never land in the middle of an earlier frame. If it
    // still does not fit, the new bytes are dropped whole.
    if (!m_unsent.isEmpty()) {
        m_unsent.remove(0, attempt(m_unsent.constData(), m_unsent.size()));
        if (!m_unsent.isEmpty())
            return failed ? Write::Failed : Write::Dropped;
    }
    const qsizetype size = bytes.size();
    const char *data = bytes.constData();
    const qsizetype n = attempt(data, size);
    if (n == size)
        return Write::Sent;
    // If 4 of 9 bytes fit, the other 5 wait here and go out ahead of the next write.
    if (n > 0)
        m_unsent = QByteArray(data + n, size - n);
    return failed ? Write::Failed : Write::Dropped;
}

} // namespace velmora::sim
