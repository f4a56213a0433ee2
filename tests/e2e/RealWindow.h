// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ChildProcess.h"
#include "Passages.h"
#include "core/SystemClock.h"
#include "support/RecordingReporter.h"
#include "support/TempDir.h"
#include "ui/TForm1.h"

#include <QColor>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace velmora::test {

// A receive event of a reader port: when, and how many bytes waited.
struct ReceiveEvent
{
    double monoMs = 0;
    int count = 0;
};

// The program's window with its real services (serial ports, clock, files) in a temporary
// working directory, its readers on pseudo-terminals: the simulator's or the test's own. Only the
// error box and the dialogs are replaced: errors are recorded, and no dialog may open.
class RealWindow : public ::testing::Test
{
protected:
    void TearDown() override;

    // A scenario file of "tag slot start_ms dwell_ms" lines.
    void writeScenario(const QByteArray &text) const;
    // Starts the simulator with these arguments and --devices velmora.ini --truth truth.tsv;
    // returns once the devices section is in the settings file.
    void startSimulator(const QStringList &arguments);
    void openWindow();
    // CONNECT with the button; every slot must open.
    void clickConnect();
    void triggerAction(const char *name);
    // Runs the event loop until `done` holds or `timeoutMs` passed.
    static bool waitFor(const std::function<bool()> &done, int timeoutMs);
    // The simulator has ended and no tag is present at any reader any more.
    [[nodiscard]] bool scenarioPlayedOut() const;
    [[nodiscard]] bool presenceOpen(int slot) const;
    [[nodiscard]] QString slotText(int slot) const;
    [[nodiscard]] QColor slotColour(int slot) const;
    [[nodiscard]] QString slotToolTip(int slot) const;
    [[nodiscard]] QStringList screenLog() const;

    [[nodiscard]] std::vector<TruthPassage> truth() const;
    // Every line of every passage log file of the folder, file by file.
    [[nodiscard]] std::vector<LoggedPassage> logged() const;

    struct Figures
    {
        int checked = 0;
        int merged = 0; // of them read with frames run together
        double minExcess = 1e9; // d - (dwell + time-out), ms
        double maxExcess = -1e9;
        qint64 maxFirstFrameLate = 0; // ms, wall clocks
    };
    // Each of `expected` is logged exactly once with the right slot, tag, first-frame time and
    // duration; `logged` holds no other passage of those slots.
    //
    // Frames that a busy event loop finds queued together are decoded with the time of the read
    // that brought them, so their time stamps are late by the wait. A passage whose frames the
    // window did not receive one by one (a starved machine) is checked against that: found by
    // any of its frames, and a duration above the span of its single-frame events plus the
    // time-out.
    Figures checkEachLoggedOnce(const std::vector<TruthPassage> &expected,
                                const std::vector<LoggedPassage> &logged) const;

    // Every receive event of each slot as the window got it.
    std::array<std::vector<ReceiveEvent>, 9> receives;

    TempDir dir;
    RecordingReporter errors;
    SystemClock clock;
    std::unique_ptr<ChildProcess> simulator;
    std::unique_ptr<TForm1> form;
};

} // namespace velmora::test
