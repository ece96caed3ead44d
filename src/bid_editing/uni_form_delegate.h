#pragma once

#include <QHash>
#include <QStyledItemDelegate>

namespace bid_editing {

class TUniForm;

// Creates the editor of each editor kind for a lot cell and moves values between it and
// the lot tree; the rules it asks stay in the form's BidEditor.
class UniFormDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit UniFormDelegate(TUniForm &form);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void forgetRowHeights() { m_rowHeights.clear(); }
    // Forgets the heights of rows first..last under parent only, and of a lot's sub-lots with
    // it (they show amounts in the lot's currency): a change to one row leaves the others'
    // heights, which would cost every row's text to measure again.
    void forgetRowHeights(const QModelIndex &parent, int first, int last);
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    // What the cell shows: the formula before additional information, amounts grouped to
    // their precision, other values as stored.
    QString cellText(const QModelIndex &index) const;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    // Decimals of a currency cell's editor: 4 in kind 8; in kind 7, 2 or, for lots of
    // whole amounts, 0.
    int currencyDecimals(const QModelIndex &index) const;
    QSize cellSizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    TUniForm &m_form;
    // What measuring a row's texts found: the row's height and each cell's width (-1 where
    // not measured), kept by the row's node until that row changes.
    struct RowSize
    {
        int height = 0;
        QList<int> widths;
    };
    mutable QHash<quintptr, RowSize> m_rowHeights;
};

} // namespace bid_editing
