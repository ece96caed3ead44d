// The trader's data in the info grid and the choice of a trading session.
#include "shell/main.h"

#include "server/data_Unit.h"
#include "shell/broker_clients.h"
#include "shell/main_context.h"
#include "views/session_lookup.h"
#include "views/uni_arch_view.h"
#include "views/uni_view.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>

using namespace Qt::Literals::StringLiterals;

namespace shell {

namespace {
// Bids views are built from this view template.
constexpr int BidsViewTemplate = 3;

// Puts `view` into `page`, filling it, in place of what the page showed before.
void replacePageContent(QWidget *page, QWidget *view)
{
    QLayout *layout = page->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *old = item->widget())
            old->deleteLater();
        delete item;
    }
    layout->addWidget(view);
    view->show();
}
} // namespace

void Tmain_Form::FillTraderGrid()
{
    const server::DataSet &firm = m_data.firm_name_CDS;
    QSignalBlocker oneUpdate(infoModel);
    infoCell(TraderNameColumn)->setText(firm.asString(u"fio"));
    infoCell(TraderRegNumberColumn)->setText(firm.asString(u"trader_reg_num"));
    infoCell(FirmNameColumn)->setText(firm.asString(u"name_sh"));
    oneUpdate.unblock();
    infoCell(FirmRegNumberColumn)->setText(firm.asString(u"reg_number"));
}

void Tmain_Form::LoadBrokerClients()
{
    brokerClients->LoadBrokerClients(id_trader, id_firm);
}

void Tmain_Form::cxLookupComboBox1PropertiesInitPopup()
{
    m_data.GetSessionsData(u"VARNOLEN"_s);
    name_session_LookCombo->setSessions(m_data.sessions_CDS);
    name_session_LookCombo->setEnabled(true);
}

void Tmain_Form::name_session_LookComboPropertiesEditValueChanged()
{
    NameSessionLookComboChanged = 1;
    if (!FormList.empty()) {
        goodsGroupNameLabel->clear();
        if (cxPageControl1->currentIndex() != EditingPage)
            SetViewButtons();
    }
}

void Tmain_Form::cxLookupComboBox1PropertiesCloseUp()
{
    // Held back on the central widget, never on the window itself: the server calls below
    // run a local event loop, and a repaint request that reaches the window while its own
    // updates are off is dropped with its dirty list kept, after which the window asks for
    // no repaint again and shows the closed list until it is exposed anew.
    QWidget *area = centralWidget();
    area->setUpdatesEnabled(false);
    const auto resume = qScopeGuard([area] { area->setUpdatesEnabled(true); });
    if (!NameSessionLookComboChanged)
        return;
    NameSessionLookComboChanged = 0;

    const QList<QLabel *> labels {sessionNumberLabel, sessionDateLabel, sessionStageLabel, exchangeDateLabel};
    if (name_session_LookCombo->currentText().isEmpty()) {
        for (QLabel *label : labels)
            label->hide();
        cxPageControl1->setEnabled(false);
        return;
    }
    const server::DataSet &sessions = m_data.sessions_CDS;
    const int session = int(sessions.asInteger(u"id_session"));
    id_type_market = int(sessions.asInteger(u"id_type_market"));
    id_session_stage = int(sessions.asInteger(u"id_session_stage"));
    sessionDateLabel->setText(sessions.asString(u"time_begin"));
    sessionStageLabel->setText(sessions.asString(u"name_session_stage"));
    exchangeDateLabel->setText(sessions.asString(u"cur_date"));
    sessionNumberLabel->setText(QString::number(session));
    for (QLabel *label : labels)
        label->show();

    editCommand->setEnabled(false);
    seekCommand->setEnabled(true);
    edit_del_visible = 0;
    name_session_LookCombo->setToolTip(sessions.asString(u"name_session"));
    cxPageControl1->setEnabled(true);
    id_session = session;
    if (firm_is_broker)
        LoadBrokerClients();
    name_session_LookCombo->setEnabled(true);

    auto *view = new views::TUniView(m_data, *m_context, BidsViewTemplate, {}, submittedBidsPage);
    view->setObjectName(u"UniView"_s);
    view->setMessageHandler([this](const QString &text, platform::MessageIcon icon) { showMessage(text, icon); });
    if (m_layoutMemory)
        view->rememberColumnWidths(*m_layoutMemory, u"SubmittedBids"_s);
    replacePageContent(submittedBidsPage, view);
    UniView = view;
    runDepositProbe();

    auto *archive = new views::TUniArchView(m_data, *m_archiveContext, BidsViewTemplate, {}, archivePage);
    archive->setObjectName(u"UniArchView"_s);
    archive->setMessageHandler([this](const QString &text, platform::MessageIcon icon) { showMessage(text, icon); });
    if (m_layoutMemory)
        archive->rememberColumnWidths(*m_layoutMemory, u"Archive"_s);
    replacePageContent(archivePage, archive);
    UniArchView = archive;
}

// Decides, by computing the session's deposit once without showing it, whether the
// submitted-bids view offers its deposit button for this session.
void Tmain_Form::runDepositProbe()
{
    if (UniView)
        UniView->probeDeposit();
}

void Tmain_Form::resetDepositBtn()
{
    if (UniView && UniView->depositBtn->isChecked())
        UniView->depositBtn->setChecked(false);
}

void Tmain_Form::repaintUniView()
{
    if (UniView)
        UniView->cxDBTreeList1->viewport()->update();
}

} // namespace shell
