// SPDX-License-Identifier: Apache-2.0
#include "TagGridDelegate.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPersistentModelIndex>

namespace velmora {

TagGridDelegate::TagGridDelegate(EditHandler handler, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_handler(std::move(handler))
{}

QWidget *TagGridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                       const QModelIndex &index) const
{
    auto *editor = new QLineEdit(parent);
    editor->setFrame(false);
    const QPersistentModelIndex cell(index);
    auto *model = const_cast<QAbstractItemModel *>(index.model());
    connect(editor, &QLineEdit::textEdited, editor, [this, cell, model](const QString &text) {
        if (!cell.isValid())
            return;
        model->setData(cell, text, Qt::EditRole);
        // Model rows start below the header row, which counts as grid row 0.
        m_handler(cell.column(), cell.row() + 1, text);
    });
    return editor;
}

void TagGridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *line = static_cast<QLineEdit *>(editor);
    const QString text = index.data(Qt::EditRole).toString();
    // The cell follows the editor at every keystroke; rewriting the editor would move its cursor.
    if (line->text() != text)
        line->setText(text);
}

void TagGridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                   const QModelIndex &index) const
{
    const QString text = static_cast<QLineEdit *>(editor)->text();
    model->setData(index, text, Qt::EditRole);
    m_handler(index.column(), index.row() + 1, text);
}

bool TagGridDelegate::eventFilter(QObject *object, QEvent *event)
{
    auto *editor = qobject_cast<QWidget *>(object);
    if (editor && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // The editor's viewport belongs to the grid, which takes the focus back as the
            // editor closes; the same key then leaves the grid as it does from a cell.
            QWidget *viewport = editor->parentWidget();
            auto *grid
                = qobject_cast<QAbstractItemView *>(viewport ? viewport->parentWidget() : nullptr);
            emit commitData(editor);
            emit closeEditor(editor, NoHint);
            if (grid) {
                QKeyEvent again(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
                QCoreApplication::sendEvent(grid, &again);
            }
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

} // namespace velmora
