// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <vector>

namespace velmora::sim {

// A tag list naming the given tags ("pppp-nnnnnnnnnn=Name" lines, CR LF), so that a demo shows
// names beside the simulated tags.
[[nodiscard]] QByteArray TagListText(const std::vector<qint64> &tags);

} // namespace velmora::sim
