// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "CsvFiles.h"
#include "Recording.h"
#include "ReportInput.h"
#include "Statistics.h"

#include <QByteArray>
#include <QString>

namespace velmora::report {

struct PageFacts
{
    QString folder;
    QString generated; // when the report was made, as text
    QString version;
};

// index.html: one self-contained page (no script, no font, nothing from the network), well
// formed as XML so that a test can read every mark of its charts. The findings come first.
// Each drawn mark carries its value: a <title> for the pointer and data- attributes for tests.
class ReportPage
{
public:
    // The charts bin what they draw so that the page stays small whatever the recording.
    static constexpr int HeatMapDays = 92; // the last days of a longer range
    static constexpr int HourBars = 720; // more hours than this share a bar
    static constexpr int TimelineTags = 20;
    static constexpr int TimelineBins = 400;
    static constexpr int FindingsPerCheck = 200;
    static constexpr int TagRows = 300;

    ReportPage(const Recording &recording, const Statistics &statistics, const FolderSetup &setup,
               const CsvFiles &csv);

    [[nodiscard]] QByteArray html(const PageFacts &facts) const;

    // The colour of a reader, the same in every chart.
    [[nodiscard]] static const char *ReaderColour(int reader);

private:
    void header(QByteArray &out, const PageFacts &facts) const;
    void findings(QByteArray &out) const;
    void heatMap(QByteArray &out, int reader) const;
    void hourBars(QByteArray &out, int reader) const;
    void histogram(QByteArray &out, int reader) const;
    void timeline(QByteArray &out) const;
    void tables(QByteArray &out) const;

    const Recording &m_r;
    const Statistics &m_s;
    const FolderSetup &m_setup;
    const CsvFiles &m_csv;
};

} // namespace velmora::report
