#pragma once

#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>

namespace testfixture {

// Picks an item of a combo box's list as a trader does, so that the reactions to a choice
// run. The list ignores a mouse release for a double-click interval after it opens, so the
// item is taken with the keyboard. Callers check QTest::currentTestFailed() afterwards.
inline void chooseFromList(QComboBox *combo, const QString &item)
{
    QVERIFY(combo);
    if (!combo->view()->isVisible())
        combo->showPopup();
    QTRY_VERIFY(combo->view()->isVisible());
    const int row = combo->findText(item);
    QVERIFY2(row >= 0, qPrintable(item));
    combo->view()->setCurrentIndex(combo->view()->model()->index(row, 0));
    QTest::keyClick(combo->view(), Qt::Key_Return);
    QTRY_VERIFY(!combo->view()->isVisible());
    QCOMPARE(combo->currentText(), item);
}

} // namespace testfixture
