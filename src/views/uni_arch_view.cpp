/*
 * Turns the bids view into an archive view. It sets the archive flag, puts a strip with its own
 * session box and bold number and date labels above the base layout, cuts the view choices to two
 * and hides the deposit button. Opening the session box reloads the archived sessions into it.
 * Closing it copies the dataset's current session number and date into the labels. GetFirstPage
 * reads the session from the number label, so a page loads only after a session was picked and the
 * list closed.
 */
#include "views/uni_arch_view.h"

#include "server/data_Unit.h"
#include "views/session_lookup.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace views {

namespace {
constexpr int ArchiveStripHeight = 69;
constexpr int SessionBoxWidth = 576;
} // namespace

TUniArchView::TUniArchView(server::Tdata_Mod &data, const ViewContext &context, int idClientGridNumber,
                           const UniViewSettings &settings, QWidget *parent)
    : TUniView(data, context, idClientGridNumber, settings, parent)
{
    // Set first, so fromOffText sends "YES" with every server request this view makes.
    iGetFromArch = 1;

    auto *strip = new QWidget(this);
    strip->setObjectName(u"pnlArchiveSession"_s);
    strip->setFixedHeight(ArchiveStripHeight);
    auto *stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(2, 2, 2, 2);

    auto *sessionBox = new QGroupBox(u"Выбор  сессии  из  архива"_s, strip);
    auto *sessionLayout = new QVBoxLayout(sessionBox);
    name_session_LookCombo = new SessionLookupCombo(sessionBox);
    name_session_LookCombo->setObjectName(u"archSessionLookCombo"_s);
    name_session_LookCombo->setFixedWidth(SessionBoxWidth);
    sessionLayout->addWidget(name_session_LookCombo);
    stripLayout->addWidget(sessionBox);

    auto *numberBox = new QGroupBox(strip);
    auto *numberLayout = new QGridLayout(numberBox);
    numberLayout->addWidget(new QLabel(u"Номер сессии:"_s, numberBox), 0, 0);
    numberLayout->addWidget(new QLabel(u"Дата проведения сессии: "_s, numberBox), 0, 1);
    archSessionNumberLabel = new QLabel(numberBox);
    archSessionNumberLabel->setObjectName(u"archSessionNumberLabel"_s);
    archSessionDateLabel = new QLabel(numberBox);
    archSessionDateLabel->setObjectName(u"archSessionDateLabel"_s);
    for (QLabel *label : {archSessionNumberLabel, archSessionDateLabel}) {
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        label->hide();
    }
    numberLayout->addWidget(archSessionNumberLabel, 1, 0);
    numberLayout->addWidget(archSessionDateLabel, 1, 1);
    stripLayout->addWidget(numberBox);
    // Stage and exchange date have no meaning for a past session; their group stays hidden.
    auto *stageBox = new QGroupBox(strip);
    stageBox->hide();
    stripLayout->addWidget(stageBox);
    stripLayout->addStretch(1);
    // Index 0 puts the strip above the base header strip; the cast relies on the base view having
    // built a QVBoxLayout as its layout.
    static_cast<QVBoxLayout *>(layout())->insertWidget(0, strip);

    // Past sessions offer no rejected-bids choice and never a deposit.
    {
        // With signals blocked, rebuilding the list does not reach setReasonRejectColumn, and the
        // rejection column stays hidden as the base view left it.
        QSignalBlocker block(cbxView);
        cbxView->clear();
        cbxView->addItems({u"Все заявки"_s, u"Мои заявки"_s});
        // No view is chosen at start, so the base GetFirstPage returns early until the user picks
        // one.
        cbxView->setCurrentIndex(-1);
        cbxView->clearEditText();
    }
    depositBtn->hide();

    // Both handlers run through guarded, so a failing server call ends as a shown message.
    connect(name_session_LookCombo, &NotifyingComboBox::initPopup, this,
            [this] { guarded([this] { name_session_LookComboPropertiesInitPopup(); }); });
    connect(name_session_LookCombo, &NotifyingComboBox::closeUp, this,
            [this] { guarded([this] { name_session_LookComboPropertiesCloseUp(); }); });
}

void TUniArchView::name_session_LookComboPropertiesInitPopup()
{
    m_data.GetArchSessionsData(u"VARNOLENYES"_s);
    name_session_LookCombo->setSessions(m_data.arch_sess_CDS);
}

void TUniArchView::name_session_LookComboPropertiesCloseUp()
{
    // Closing the list before any session was picked leaves the labels empty.
    const server::DataSet &sessions = m_data.arch_sess_CDS;
    // A chosenSession of 0 means the box has no row, and a negative recNo means the dataset has no
    // current record to read.
    if (name_session_LookCombo->chosenSession() == 0 || sessions.recNo() < 0)
        return;
    archSessionNumberLabel->setText(QString::number(sessions.asInteger(u"id_session")));
    archSessionDateLabel->setText(sessions.asString(u"time_begin"));
    archSessionNumberLabel->show();
    archSessionDateLabel->show();
}

void TUniArchView::GetFirstPage(int, int id_trader)
{
    // The label stays empty until a close-up fills it, so its text is the test for a chosen
    // session.
    if (archSessionNumberLabel->text().isEmpty()) {
        showMessage(u"Не выбрана сессия из архива!"_s, platform::MessageIcon::Warning);
        return;
    }
    // The label's number takes the place of the session passed in; the trader id passes through
    // unchanged.
    TUniView::GetFirstPage(archSessionNumberLabel->text().toInt(), id_trader);
}

} // namespace views
