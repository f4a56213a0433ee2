// SPDX-License-Identifier: Apache-2.0
#include "AppendWhole.h"

#include <cerrno>
#include <unistd.h>

namespace velmora {

// Repeats write() from the first byte not yet taken, so a short write goes on where it stopped.
int AppendWhole(int fd, const QByteArray &bytes, off_t size)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, and returning 0 would read as success.
            const int error = n < 0 ? errno : ENOSPC;
            // A negative size, as from a failed lseek, leaves the file uncut.
            if (done > 0 && size >= 0)
                (void)!::ftruncate(fd, size);
            return error;
        }
        done += n;
    }
    return 0;
}

} // namespace velmora
