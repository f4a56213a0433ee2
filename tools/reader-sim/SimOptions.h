// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ByteDelivery.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace velmora::sim {

struct SimOptions
{
    int ports = 8;
    qint64 intervalMs = 20;
    qint64 intervalMaxMs = 0; // with "--interval-ms A..B": B, the slots spread from A to B
    DeliveryMode delivery;
    FrameLayout layout = FrameLayout::Fixed;
    QString scenarioFile;
    std::optional<qint64> randomCount;
    quint64 seed = 1;
    qint64 gapMs = 600;
    qint64 followMs = 0; // another tag up to this long after a passage, half of the time
    qint64 startDelayMs = 1000;
    bool loop = false;
    QString truthFile;
    QString devicesFile;
    QString tagListFile; // with --random: name the tag pool in a tag list file, if none is there
    qint64 lingerMs = 0;
    QStringList ttys; // when given, written to instead of new pseudo-terminals; ports = their count
    bool help = false;
    bool version = false;
};

// arguments[0] is the program name. Returns the error text, or nothing when the options are good.
[[nodiscard]] std::optional<QString> ParseSimOptions(const QStringList &arguments,
                                                     SimOptions *options);

[[nodiscard]] QString SimHelpText();

// Each slot's time between repeated frames: all intervalMs, or spread evenly from intervalMs
// (slot 1) to intervalMaxMs (the last slot).
[[nodiscard]] std::vector<qint64> SlotIntervalsMs(const SimOptions &options);

} // namespace velmora::sim
