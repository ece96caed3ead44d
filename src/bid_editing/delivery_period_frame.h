#pragma once

#include "bid_editing/delivery_period.h"

#include <QComboBox>
#include <QFrame>

#include <functional>

class QLabel;
class QPushButton;

namespace server {
class DataSet;
class Tdata_Mod;
} // namespace server

namespace bid_editing {

class DateEditor;
struct LotRow;
class WorkspaceContext;

// A choose-only list that tells when its list is about to open.
class DeliveryListCombo : public QComboBox
{
    Q_OBJECT

public:
    explicit DeliveryListCombo(QWidget *parent = nullptr);
    void showPopup() override;

signals:
    void initPopup();
};

// The delivery-period editor that drops down from a lot's delivery-period cell: a basis,
// a period of that basis and, for some of them, a start and an end date, rendered as one
// phrase for the cell. One frame serves every row of an editor form; it is rebuilt from
// the row each time it opens.
//
// Opening: loadFromMainGrid(row), then iNoFormText = 0, then show the frame.
// Closing: commitToRow(row) writes the phrase, codes and dates when "Сохранить" was
// pressed and the phrase is not empty; otherwise the row stays as it was.
class TdeliveryPeriod : public QFrame
{
    Q_OBJECT

public:
    TdeliveryPeriod(server::Tdata_Mod &data, const WorkspaceContext &context, QWidget *parent = nullptr);

    // Where messages for the user go; a message box with an empty caption by default.
    void setMessageHandler(std::function<void(const QString &)> handler) { m_messageHandler = std::move(handler); }

    // 1 once "Сохранить" was pressed during the current drop-down, 0 after it opens.
    int iNoFormText = 0;

    void SetDateInputs(bool startOn, bool endOn);
    // Fills the frame from the row's basis, period and dates. Server failures propagate.
    void loadFromMainGrid(const LotRow &row);
    // The phrase for the cell; on a refusal the message is shown and the result is empty.
    QString textPrepare();
    // Writes the period, the basis, their codes and the dates into the row.
    void saveToMainGrid(LotRow &row);
    // On close-up: when "Сохранить" was pressed and the phrase is not empty, saves into the
    // row and writes the phrase into "delivery_period". Returns whether the row changed.
    bool commitToRow(LotRow &row);

    // The frame's state as the rules see it.
    DeliveryPeriodState state() const;

    DeliveryListCombo *begin_period_Combo;
    DeliveryListCombo *delivery_period_Combo;
    DateEditor *start_date_Edit;
    DateEditor *end_date_Edit;
    QPushButton *Button1; // "Сохранить"
    QPushButton *Button2; // "Отменить"

public slots:
    void Button1Click();
    void Button2Click();
    void begin_period_ComboPropertiesCloseUp();
    void delivery_period_ComboPropertiesInitPopup();
    void delivery_period_ComboPropertiesCloseUp();

signals:
    // The drop-down should close: after a rendered "Сохранить" or after "Отменить".
    void closeRequested();

private:
    void loadBases();
    void loadPeriods();
    void selectFirstPeriod();
    int chosenBasisId() const;
    int chosenPeriodId() const;
    void showMessage(const QString &text);
    void guarded(const std::function<void()> &step);

    server::Tdata_Mod &m_data;
    const WorkspaceContext &m_context;
    QLabel *m_startLabel;
    QLabel *m_endLabel;
    std::function<void(const QString &)> m_messageHandler;
};

} // namespace bid_editing
