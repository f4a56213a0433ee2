// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <sys/types.h>

namespace velmora {

// Appends every byte of `bytes` to the file `fd`, writing again after a short write or an
// interrupt. On a failure the file is cut back to `size`, its length before, so that no torn
// record stays to read as another or to glue the next one to. Returns the error, 0 when every
// byte is written; syncing is the caller's.
[[nodiscard]] int AppendWhole(int fd, const QByteArray &bytes, off_t size);

} // namespace velmora
