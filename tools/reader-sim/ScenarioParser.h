// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "Passage.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace velmora::sim {

struct ScenarioError
{
    int line = 0; // 1-based
    QString message;
};

struct ParsedScenario
{
    std::vector<Passage> passages; // in file order
    std::vector<ScenarioError> errors;
};

// A tag as decimal 40-bit number, as 0x hexadecimal, or as its text form pppp-nnnnnnnnnn.
[[nodiscard]] std::optional<qint64> ParseTagId(QStringView text);

// One passage a line: "tag slot start_ms dwell_ms", blanks between; "#" starts a comment.
// Every bad line is reported, so one run shows all the mistakes of a file.
[[nodiscard]] ParsedScenario ParseScenario(const QByteArray &text, int slotCount);

} // namespace velmora::sim
