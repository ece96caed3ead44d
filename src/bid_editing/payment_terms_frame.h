#pragma once

#include "bid_editing/payment_terms.h"

#include <QFrame>

#include <functional>
#include <optional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace server {
class Tdata_Mod;
}

namespace bid_editing {

class LookupComboBox;
class OptionalDateEdit;
class WorkspaceContext;

// The payment-terms frame that drops down from a lot's payment-terms cell: prepayment and
// deferral shares, periods and moments, the sentence they make, and the lot's record in the
// data module's payment-terms dataset.
class TUslOplIntrnl : public QFrame
{
    Q_OBJECT

public:
    explicit TUslOplIntrnl(server::Tdata_Mod &data, QWidget *parent = nullptr);
    ~TUslOplIntrnl() override;

    // Where messages for the user go; a message box with an empty caption by default.
    void setMessageHandler(std::function<void(const QString &)> handler) { m_messageHandler = std::move(handler); }

    // What the editor calls when the cell's pop-up opens: openVolumes, setTypeApp(1),
    // locateContent, setContent, an empty memo and bIsEdited reset.
    void initPopup(int idGood, const QString &focusedRowTerms);
    // What the editor calls when the pop-up closes: the sentence to write into the lot's
    // "usl_opl" cell when the terms were saved (and the mark cleared), else nothing.
    std::optional<QString> takeEditedText();

    void openVolumes();
    void setTypeApp(int iTypeAppl) { iTypeApp = iTypeAppl; }
    void addRecord(int iIdGood);
    // Makes the lot's record current; a lot without one gets a fresh record, so that
    // saving never writes over another lot's terms.
    void locateContent(int id_good);
    void delRecord(int iIdGood);
    // Loads the current record into the controls; focusedRowTerms is the focused row's
    // "usl_opl" text, shown in the memo when not empty.
    virtual void setContent(const QString &focusedRowTerms = QString());
    // The 13 strings of the current record sent with the lot; returns 1.
    virtual int createWStrArray(QStringList &wStrArray);
    void CopyTermsFromServer(int viIdGood, int newId, int vFromOFF);
    // Replaces the 500 ms pause before asking for a submitted lot's terms (tests).
    void setTermsWait(TermsWait wait) { m_termsWait = std::move(wait); }

    virtual QString stringForm() { return QString(); }
    void getPrepMoment(int iTypeApp);
    void getPrepDelay(int iTypeApp);
    void getDBNsiData(int iTypeApp);
    virtual bool checkPrepDay();
    bool checkDelayDay();

    // The control texts the sentence is made of.
    virtual PaymentTermsState state() const;
    QString BuildTermsText();

    int iTypeApp = 0;
    bool bIsEdited = false;
    int iBidType = 0;

    LookupComboBox *cxLookupComboBox1; // volume
    QLineEdit *cxMaskEditPrep;
    QLineEdit *cxMaskEditPrepDay;
    QComboBox *cxComboBox3;
    LookupComboBox *cxLookupComboBox2; // prepayment moment
    QLineEdit *cxMaskEditDelay;
    QLineEdit *cxMaskEditDelayDay;
    QComboBox *cxComboBox5;
    LookupComboBox *cxLookupComboBox3; // deferral moment
    QPlainTextEdit *cxMemo1;
    QPushButton *cxButtonSave;
    QPushButton *cxButtonCancel;

signals:
    // "Сохранить" with an accepted text, or "Отменить": the pop-up should close.
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

    virtual TermsText FullPrepaymentText();
    virtual TermsText DeferredPaymentText();
    virtual TermsText MixedPaymentText();
    virtual void SaveRecord();
    virtual void afterSave() {}
    // Reactions a derived frame extends; each runs after the base one.
    virtual void prepaymentShareChanged(int share);
    virtual void prepaymentMomentChanged(const QString &moment);
    virtual void deferralMomentChanged(const QString &) {}
    virtual void volumeChosen();
    virtual void loadDates() {}

    SavedTerms savedTerms() const;
    void showMessage(const QString &text);
    // Runs a step of a control's reaction; a failure becomes a message.
    void guarded(const std::function<void()> &step);

    server::Tdata_Mod &m_data;
    PaymentTermsRecords m_records;
    QGroupBox *m_prepaymentGroup;
    QGroupBox *m_deferralGroup;
    QLabel *m_prepaymentPeriodLabel;
    QLabel *m_deferralPeriodLabel;

private:
    void saveClicked();
    void cancelClicked();

    std::function<void(const QString &)> m_messageHandler;
    TermsWait m_termsWait = waitWithoutInput;
};

// The frame the editor uses: the base frame plus payment by a fixed date.
class TUslOplIntrnlNew : public TUslOplIntrnl
{
    Q_OBJECT

public:
    TUslOplIntrnlNew(server::Tdata_Mod &data, const WorkspaceContext &context, QWidget *parent = nullptr);

    int createWStrArray(QStringList &wStrArray) override;
    PaymentTermsState state() const override;
    void SaveDates();
    // The session's start date, from the main window's session-time label.
    QDate SessionStartDate() const;

    OptionalDateEdit *cxDateEditPrep;
    OptionalDateEdit *cxDateEditDelay;

protected:
    void afterSave() override { SaveDates(); }
    void prepaymentShareChanged(int share) override;
    void prepaymentMomentChanged(const QString &moment) override;
    void deferralMomentChanged(const QString &moment) override;
    void loadDates() override;

private:
    const WorkspaceContext &m_context;
};

} // namespace bid_editing
