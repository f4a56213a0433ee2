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
// formed as XML so that a test can read every mark of its charts. It opens with a line of
// totals and an overview of all readers, then the findings one row per check, then the charts
// per reader on one time axis. Each drawn mark carries its value: a <title> for the pointer and
// data- attributes for tests.
class ReportPage
{
public:
    // The charts bin what they draw so that the page stays small whatever the recording.
    static constexpr int Columns = 500; // more hours than this share a column
    static constexpr int TimelineTags = 20;
    static constexpr int FindingsPerCheck = 200;
    static constexpr int TagRows = 300;

    ReportPage(const Recording &recording, const Statistics &statistics, const FolderSetup &setup,
               const CsvFiles &csv);

    [[nodiscard]] QByteArray html(const PageFacts &facts) const;

    // The colour of a reader, the same in every chart.
    [[nodiscard]] static const char *ReaderColour(int reader);

private:
    [[nodiscard]] QString readerName(int reader) const
    {
        return QString::fromUtf8(m_r.readerName(reader));
    }
    void totals(QByteArray &out, const PageFacts &facts) const;
    void overview(QByteArray &out) const;
    void findings(QByteArray &out) const;
    void findingRows(QByteArray &out, size_t from, size_t to) const;
    void hourBars(QByteArray &out) const;
    void histogram(QByteArray &out, int reader, int lo, int hi) const;
    void timeline(QByteArray &out) const;
    void readerTable(QByteArray &out) const;
    void tagTable(QByteArray &out) const;

    const Recording &m_r;
    const Statistics &m_s;
    const FolderSetup &m_setup;
    const CsvFiles &m_csv;
};

} // namespace velmora::report
