/*
 * Fills one lot row through every cell editor the metal goods form needs before sending. List
 * cells are chosen, number cells are typed into, and then the memo, payment-terms and
 * delivery-period editors are used in turn. Each of those editors must close and write its cell
 * before the next step starts.
 */
#pragma once

// Fills a lot of the metal goods group through its cell editors, as a trader does, with
// everything sending needs. Callers check QTest::currentTestFailed() afterwards.
#include "bid_editing/delivery_period_frame.h"
#include "bid_editing/editor_driver.h"
#include "bid_editing/payment_terms_frame.h"
#include "bid_editing/uni_form.h"
#include "support/list_choice.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace testfixture {

inline void fillMetalLot(bid_editing::TUniForm &form, const QModelIndex &lot)
{
    using namespace Qt::Literals::StringLiterals;
    const EditorDriver cells(form);
    cells.choose(cells.cell(lot, u"NAME_GOOD"), u"Арматура стальная А500С"_s);
    cells.choose(cells.cell(lot, u"ID_NAPRAV"), u"продажа"_s);
    cells.type(cells.cell(lot, u"LOT_VALUE"), u"10"_s);
    cells.type(cells.cell(lot, u"YEAR_PRODUCTION"), u"2025"_s);
    cells.type(cells.cell(lot, u"PRICE_QUOTA"), u"500"_s);
    cells.type(cells.cell(lot, u"START_RATE_BONUS_DISCOUNT"), u"2,5"_s);
    cells.choose(cells.cell(lot, u"VAL_NAME_ENG"), u"USD"_s);
    cells.choose(cells.cell(lot, u"ACT"), u"20%"_s);
    // 500 plus a 2,5 percent bonus is 512,5, so this checks that the form computed the start price
    // from the typed quota and rate.
    QCOMPARE(cells.text(lot, u"START_PRICE"), u"512,5"_s);

    auto *memo = qobject_cast<QPlainTextEdit *>(cells.openEditor(cells.cell(lot, u"ADD_INFORMATION")));
    QVERIFY(memo);
    memo->setPlainText(u"Отгрузка автотранспортом\nпартиями по 20 т"_s);
    // Moving the current cell away closes the memo editor and saves its text.
    form.cxTreeList1->setCurrentIndex(cells.cell(lot, u"NAME_GOOD"));
    QTRY_VERIFY(cells.editorClosed(cells.cell(lot, u"ADD_INFORMATION")));

    QVERIFY(cells.openEditor(cells.cell(lot, u"USL_OPL")));
    QTRY_VERIFY(form.uslOpl->isVisible());
    auto *days = form.uslOpl->findChild<QLineEdit *>(u"cxMaskEditPrepDay"_s);
    QVERIFY(days);
    days->setFocus();
    QTest::keyClicks(days, u"5"_s);
    // The cell gets its text only after the frame is saved, so the wait is on the cell rather than
    // on the frame.
    QTest::mouseClick(form.uslOpl->cxButtonSave, Qt::LeftButton);
    QTRY_VERIFY(!cells.text(lot, u"USL_OPL").isEmpty());

    QVERIFY(cells.openEditor(cells.cell(lot, u"delivery_period")));
    QTRY_VERIFY(form.uslPost->isVisible());
    chooseFromList(form.uslPost->findChild<QComboBox *>(u"begin_period_Combo"_s),
                   u"с даты регистрации биржевой сделки"_s);
    chooseFromList(form.uslPost->findChild<QComboBox *>(u"delivery_period_Combo"_s),
                   u"в течение 30 календарных дней"_s);
    // The cell is written once the frame is confirmed with Button1, so the test waits for that
    // text.
    QTest::mouseClick(form.uslPost->Button1, Qt::LeftButton);
    QTRY_VERIFY(!cells.text(lot, u"delivery_period").isEmpty());
}

} // namespace testfixture
