// SPDX-License-Identifier: Apache-2.0
#include "Pty.h"

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace velmora::test {

// Opens a raw pseudo-terminal pair and holds both ends. The test writes and reads on the master,
// which never blocks, while the program under test opens the slave by its path. Closing the master
// early plays the loss of the device, after which write() returns false and readAvailable()
// returns nothing.
Pty::Pty()
{
    char name[128] = {};
    termios raw {};
    cfmakeraw(&raw);
    if (::openpty(&m_master, &m_slave, name, &raw, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    // Keep a slave descriptor of our own so that the pair lives while the program's port
    // closes and reopens; it is never read.
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_slavePath = QString::fromLocal8Bit(name);
}

Pty::~Pty()
{
    closeMaster();
    if (m_slave >= 0)
        ::close(m_slave);
}

bool Pty::write(const QByteArray &bytes)
{
    if (m_master < 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n
            = ::write(m_master, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A full terminal buffer also ends here, as the master doesn't block; bytes written before
        // that stay sent.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

QByteArray Pty::readAvailable()
{
    QByteArray out;
    if (m_master < 0)
        return out;
    char buf[256];
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, n);
    }
    return out;
}

termios Pty::attributes() const
{
    termios t {};
    // Line settings belong to the terminal, not the descriptor, so our own slave shows what the
    // program set.
    if (::tcgetattr(m_slave, &t) != 0)
        throw std::runtime_error("tcgetattr failed");
    return t;
}

void Pty::closeMaster()
{
    if (m_master >= 0) {
        ::close(m_master);
        // Keeps the destructor from closing the descriptor a second time.
        m_master = -1;
    }
}

} // namespace velmora::test
