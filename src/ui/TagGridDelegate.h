// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QStyledItemDelegate>
#include <functional>

namespace velmora {

// Cell editing of the tag grid: the cell takes the editor's text at every keystroke and once more
// when the editor closes, and each time the edit handler is told (column, grid row, text). Tab
// and Shift+Tab close the editor and move the focus on to the next or previous control.
class TagGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using EditHandler = std::function<void(int column, int row, const QString &text)>;

    TagGridDelegate(EditHandler handler, QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    EditHandler m_handler;
};

} // namespace velmora
