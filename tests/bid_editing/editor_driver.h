#pragma once

// Drives a lot editor's cells as a trader does: opens a cell's editor, picks from its list,
// types and commits. Callers check QTest::currentTestFailed() after the void steps.
#include "bid_editing/uni_form.h"
#include "bid_editing/uni_form_editors.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

namespace testfixture {

class EditorDriver
{
public:
    explicit EditorDriver(bid_editing::TUniForm &form) : m_form(form) { }

    QModelIndex cell(const QModelIndex &row, QStringView name) const
    {
        const bid_editing::LotTreeModel &model = m_form.model();
        return model.index(row.row(), model.columnIndex(name), row.parent());
    }

    QString text(const QModelIndex &row, QStringView name) const
    {
        return m_form.model().text(row, m_form.model().columnIndex(name));
    }

    QWidget *openEditor(const QModelIndex &index) const
    {
        QTreeView *tree = m_form.cxTreeList1;
        tree->scrollTo(index);
        tree->setCurrentIndex(index);
        tree->edit(index);
        return tree->indexWidget(index);
    }

    bool editorClosed(const QModelIndex &index) const { return !m_form.cxTreeList1->indexWidget(index); }

    // Opens the drop-down of a cell and picks the item. The list ignores a mouse release for
    // a double-click interval after it opens, so the item is picked with the keyboard.
    void choose(const QModelIndex &index, const QString &item) const
    {
        QPointer<bid_editing::DropDownEditor> combo = qobject_cast<bid_editing::DropDownEditor *>(openEditor(index));
        QVERIFY(combo);
        QTRY_VERIFY(combo->view()->isVisible()); // it drops down by itself
        const int row = combo->findText(item);
        QVERIFY2(row >= 0, qPrintable(item));
        QSignalSpy closedUp(combo.data(), &bid_editing::DropDownEditor::closedUp);
        combo->view()->setCurrentIndex(combo->view()->model()->index(row, 0));
        QTest::keyClick(combo->view(), Qt::Key_Return);
        // On a real display the list takes a moment to close, and the editor may be closed
        // and deleted while its close-up is still being handled, before the spy hears it.
        QTRY_VERIFY(!combo || !combo->view()->isVisible());
        QTRY_VERIFY(!combo || !closedUp.isEmpty());
        if (!closedUp.isEmpty())
            QCOMPARE(closedUp.first().at(0).toInt(), row);
        if (combo)
            QTest::keyClick(combo, Qt::Key_Return);
        QTRY_VERIFY(editorClosed(index));
        QCOMPARE(m_form.model().text(index, index.column()), item);
    }

    void type(const QModelIndex &index, const QString &text) const
    {
        auto *edit = qobject_cast<QLineEdit *>(openEditor(index));
        QVERIFY(edit);
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        QTRY_VERIFY(editorClosed(index));
    }

private:
    bid_editing::TUniForm &m_form;
};

} // namespace testfixture
