/*
 * Answers the editors' and views' questions about the session by reading the main window's fields,
 * widgets and the data module's current records at each call, so every answer follows the window's
 * latest state without copying it. The window owns its contexts and so outlives them.
 */
#include "shell/main_context.h"

#include "server/data_Unit.h"
#include "shell/main.h"

#include <QComboBox>
#include <QLabel>
#include <QStandardItem>

namespace shell {

namespace {
// A field of the current record of a dataset, empty while the dataset holds none.
QString currentText(const server::DataSet &data, QStringView field)
{
    // A negative record number means no current record. A missing field also yields an empty
    // string rather than a dataset error.
    if (data.recNo() < 0 || data.fieldIndex(field) < 0)
        return {};
    return data.asString(field);
}
} // namespace

MainWindowContext::MainWindowContext(const Tmain_Form &form, bool firmBidsOwn) : m_form(form), m_firmBidsOwn(firmBidsOwn)
{
}

int MainWindowContext::traderId() const
{
    return m_form.id_trader;
}

int MainWindowContext::firmId() const
{
    return m_form.id_firm;
}

QString MainWindowContext::sessionKey() const
{
    return m_form.sSessionKey;
}

int MainWindowContext::goodsGroupCode() const
{
    // Text that is not an integer gives -1, for example an empty string when no goods group is
    // chosen.
    bool ok = false;
    const int code = m_form.findItem().toInt(&ok);
    return ok ? code : -1;
}

QString MainWindowContext::goodsGroupText() const
{
    return m_form.cbGoodsGroup->currentText();
}

QString MainWindowContext::traderName() const
{
    return currentText(m_form.dataMod().firm_name_CDS, u"fio");
}

QString MainWindowContext::firmShortName() const
{
    return currentText(m_form.dataMod().firm_name_CDS, u"name_sh");
}

int MainWindowContext::typeMarket() const
{
    return m_form.id_type_market;
}

bool MainWindowContext::clientSelectorVisible() const
{
    return m_form.show_client_combo != 0;
}

QString MainWindowContext::regNumberClient() const
{
    return m_form.reg_number_client;
}

QString MainWindowContext::clientName() const
{
    return m_form.infoCell(Tmain_Form::ClientNameColumn)->text();
}

QString MainWindowContext::regNumberBroker() const
{
    return m_form.reg_number_broker;
}

QString MainWindowContext::sessionNumberText() const
{
    return m_form.sessionNumberLabel->text();
}

QString MainWindowContext::sessionTimeText() const
{
    return m_form.sessionDateLabel->text();
}

std::optional<QString> MainWindowContext::firmBranch() const
{
    // A null variant means no branch is chosen, reported as nullopt rather than an empty id.
    if (m_form.vid_firm_branch.isNull())
        return std::nullopt;
    return m_form.vid_firm_branch.toString();
}

int MainWindowContext::sessionId() const
{
    return m_form.id_session;
}

int MainWindowContext::sessionTypeId() const
{
    // With no current session record the text is empty, and toInt gives 0.
    return currentText(m_form.dataMod().sessions_CDS, u"id_session_type").toInt();
}

} // namespace shell
