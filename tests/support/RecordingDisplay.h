#pragma once

#include "core/Display.h"

#include <QMap>
#include <QStringList>
#include <array>
#include <utility>

namespace velmora::test {

// Keeps what the layers show, the way the window would: grids with fixed rows, a log of lines.
class RecordingDisplay final : public Display
{
public:
    struct Label
    {
        QString text;
        Colour background = Colour::Silver;
        Colour textColour = Colour::Black;
        QString toolTip;
        int changes = 0;
        QStringList history; // every text it was given, in order
    };

    static constexpr int TagRows = 50;

    void setClock(const QString &text) override { clock = text; ++clockUpdates; }
    void setSlotLabel(int slot, const QString &text, Colour background,
                      std::optional<Colour> textColour) override;
    void setSlotToolTip(int slot, const QString &text) override;
    void setReaderCell(int column, int row, const QString &text) override;
    void setTagCell(int column, int row, const QString &text) override;
    QString tagCell(int column, int row) const override;
    int tagRowCount() const override { return TagRows; }
    void setTagFileLabel(const QString &text) override { tagFileLabel = text; }
    void appendLogLine(const QString &line) override { log.append(line); }
    int logLineCount() const override { return static_cast<int>(log.size()); }
    void removeFirstLogLine() override;
    void clearLog() override { log.clear(); }

    QString readerCell(int column, int row) const { return readerCells.value({column, row}); }

    QString clock;
    int clockUpdates = 0;
    std::array<Label, 9> labels{};
    QMap<std::pair<int, int>, QString> readerCells;
    QMap<std::pair<int, int>, QString> tagCells;
    QString tagFileLabel = QStringLiteral("TAGS File in use:");
    QStringList log;
};

} // namespace velmora::test
