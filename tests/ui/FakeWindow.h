// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "support/FakeClock.h"
#include "support/FakeSerialPort.h"
#include "support/RecordingReporter.h"
#include "support/TempDir.h"
#include "ui/TForm1.h"

#include <QList>
#include <QStringList>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

namespace velmora::test {

// The fixture of the window's tests: the window on fake ports, a fake clock (2021-03-03
// 14:37:00), fake file and port dialogs and an error recorder, in a temporary working directory.
class FakeWindow : public ::testing::Test
{
protected:
    // The dialogs answer openChoice and saveChoice and note what they were shown.
    std::unique_ptr<TForm1> makeForm();
    // Every slot of the settings file mapped, and connected through the button.
    void connectAll(TForm1 &form);
    // One read of a tag on the slot, then the tick that closes its passage.
    void passage(TForm1 &form, int slot, qint64 id);

    TempDir dir;
    FakeClock clock;
    RecordingReporter errors;
    SlotArray<FakeSerialPort *> ports {};
    QString openChoice;
    QString saveChoice;
    QStringList savePresets;
    QStringList setupShownFor;
    QList<QUrl> openedUrls;
};

} // namespace velmora::test
