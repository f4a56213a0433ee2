// SPDX-License-Identifier: Apache-2.0
#include "SlaveReader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace velmora::test {

// Collects the bytes a pseudo-terminal sends its slave side, appending them to a buffer the caller
// inspects; an open that fails leaves a negative descriptor, which isOpen reports.
SlaveReader::SlaveReader(const QString &path)
    : m_fd(::open(path.toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
{
}

SlaveReader::~SlaveReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void SlaveReader::readFor(int waitMs)
{
    pollfd p {m_fd, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0 || !(p.revents & POLLIN))
        return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        // The descriptor is non-blocking, so an emptied terminal ends the loop with -1 instead of
        // waiting.
        if (n <= 0)
            return;
        bytes.append(buffer, n);
    }
}

void SlaveReader::drain(int quietMs)
{
    for (;;) {
        const auto before = bytes.size();
        readFor(quietMs);
        if (bytes.size() == before)
            return;
    }
}

} // namespace velmora::test
