// The bid workspace: goods groups and their editor forms, and the commands on the tab in front.
#include "shell/main.h"

#include "bid_editing/uni_form.h"
#include "platform/message_box.h"
#include "platform/wait_cursor.h"
#include "server/data_Unit.h"
#include "shell/draft_keeper.h"
#include "shell/main_context.h"
#include "views/deposit_form.h"
#include "views/uni_arch_view.h"
#include "views/uni_view.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>

using namespace Qt::Literals::StringLiterals;

namespace shell {


// An installed m_messageHandler takes every message in place of the box; editor forms, bids views
// and the draft keeper reach this through lambdas.
void Tmain_Form::showMessage(const QString &text, platform::MessageIcon icon)
{
    if (m_messageHandler)
        m_messageHandler(text, icon);
    else
        platform::showMessageBox(this, text, icon);
}

// Likewise, an installed m_questionHandler answers in place of the yes/no dialog.
bool Tmain_Form::askYesNo(const QString &caption, const QString &text)
{
    if (m_questionHandler)
        return m_questionHandler(caption, text);
    return platform::askYesNo(this, caption, text);
}

// Reads saArray as alternating name and code, returning the element after the matching name: with
// ["A", "12", "B", "15"] and "B" chosen it gives "15". No match, an empty choice or an empty list
// gives "-1".
QString Tmain_Form::findItem() const
{
    const QString text = cbGoodsGroup->currentText();
    for (qsizetype i = 0; i + 1 < saArray.size(); ++i) {
        if (saArray.at(i) == text)
            return saArray.at(i + 1);
    }
    return u"-1"_s;
}

// A linear walk of FormList, which owns the editors, for the one keyed current_form; nullptr
// before any editor exists.
bid_editing::TUniForm *Tmain_Form::getUniFormObj() const
{
    for (const TMyRec &record : FormList) {
        if (record.indx == current_form)
            return record.form.get();
    }
    return nullptr;
}

// Refills saArray from the server for the current market type and session, which the session
// choice sets beforehand.
void Tmain_Form::RequestGoodsGroups()
{
    int rezult = 0;
    saArray = m_data.loader()->GetNsiData1(0, id_type_market, id_session, u"70"_s, rezult);
}

// Change signals are blocked while both boxes are cleared and refilled in step, so index i names a
// group in one box and holds its code in the other. A lone trailing element is skipped, so 5
// elements give 2 items.
void Tmain_Form::FillGoodsGroups()
{
    QSignalBlocker names(cbGoodsGroup);
    QSignalBlocker codes(cbGoodsGroupStatCode);
    cbGoodsGroup->clear();
    cbGoodsGroupStatCode->clear();
    for (qsizetype i = 0; i + 1 < saArray.size(); i += 2) {
        cbGoodsGroup->addItem(saArray.at(i));
        cbGoodsGroupStatCode->addItem(saArray.at(i + 1));
    }
}

void Tmain_Form::cbGoodsGroupPropertiesInitPopup()
{
    // Kept so the close-up handler can restore it if the list closes with nothing chosen.
    sNameStatGroup = cbGoodsGroup->currentText();
    const QString chosen = sNameStatGroup;
    RequestGoodsGroups();
    FillGoodsGroups();
    // The list is refilled; the group chosen before stays chosen.
    QSignalBlocker names(cbGoodsGroup);
    cbGoodsGroup->setCurrentIndex(cbGoodsGroup->findText(chosen));
}

void Tmain_Form::cbGoodsGroupPropertiesCloseUp()
{
    if (cbGoodsGroup->currentText().isEmpty() && !sNameStatGroup.isEmpty()) {
        QSignalBlocker names(cbGoodsGroup);
        cbGoodsGroup->setCurrentIndex(cbGoodsGroup->findText(sNameStatGroup));
    }
    goodsGroupNameLabel->setText(cbGoodsGroup->currentText());
    const int key = findItem().toInt();
    // Only a change of group switches editors and resets the commands; the same group just
    // relabels.
    if (key != current_form) {
        ShowEditorForm(key);
        SetEditorButtons();
        seekCommand->setEnabled(false);
        iExcelOutput = 1;
        iToolEditEnable = 1;
        addCommand->setEnabled(true);
    }
}

void Tmain_Form::ShowEditorForm(int key)
{
    // A key without an editor gets one made and shown; a known key other than current_form is
    // brought forward; the current key is left as is. The pointer, count and file commands are
    // refreshed in every case.
    const auto found = std::find_if(FormList.begin(), FormList.end(), [key](const TMyRec &r) { return r.indx == key; });
    if (found == FormList.end()) {
        CreateEditorForm(key);
    } else if (key != current_form) {
        current_form = key;
        editorPages->setCurrentWidget(found->form.get());
        found->form->update();
    }
    UniFormUslOpl = getUniFormObj();
    showBidCount();
    updateBidFileCommands(cxPageControl1->currentIndex());
}

// "Количество заявок:" counts the lots of the editor shown, so it follows a switch of editors.
void Tmain_Form::showBidCount()
{
    bid_editing::TUniForm *form = getUniFormObj();
    bidCountLabel->setText(form ? QString::number(form->model().lotCount()) : QString());
}

void Tmain_Form::CreateEditorForm(int key)
{
    // FormList owns the form through this pointer; editorPages shows it as a page.
    auto form = std::make_unique<bid_editing::TUniForm>(m_data, *m_context, key, id_type_market, 0, editorPages);
    form->setObjectName(u"UniForm%1"_s.arg(key));
    form->bid_type = key;
    form->type_market = id_type_market;
    form->id_session = id_session;
    form->setMessageHandler([this](const QString &text) { showMessage(text); });
    form->setQuestionHandler([this](const QString &caption, const QString &text) { return askYesNo(caption, text); });
    if (m_layoutMemory)
        form->rememberColumnWidths(*m_layoutMemory, u"Editor%1"_s.arg(key));
    // key is captured so only the editor in front updates the shared label; with bidCountLabel as
    // context, the connection ends with the label.
    connect(form.get(), &bid_editing::TUniForm::lotCountChanged, bidCountLabel, [this, key] {
        if (key == current_form)
            showBidCount();
    });
    editorPages->addWidget(form.get());
    editorPages->setCurrentWidget(form.get());
    current_form = key;
    UniForm = form.get();
    FormList.push_back({std::move(form), key});
    // m_drafts is dereferenced here, so setDraftStorePath must have run before the first editor is
    // made.
    m_drafts->attach(*UniForm, key);
}

void Tmain_Form::setDraftStorePath(const QString &path)
{
    // The key is read at each save, so a lot typed before a session change is saved under
    // the session it will be sent to.
    m_drafts = std::make_unique<DraftKeeper>(path, [this](int goodsGroup) {
        // E.g. after a switch from session 5 to 7, a save for group 12 is keyed with "7".
        return drafts::DraftKey {sDiscoveryAddress, id_trader, QString::number(id_session), goodsGroup};
    });
    m_drafts->setMessageHandler([this](const QString &text) { showMessage(text, platform::MessageIcon::Warning); });
}

void Tmain_Form::tool_add_TBClick()
{
    platform::WaitCursor wait;
    if (cxPageControl1->currentIndex() == EditingPage && cbGoodsGroup->currentText().isEmpty())
        return;
    if (bid_editing::TUniForm *form = getUniFormObj())
        form->addNode();
}

void Tmain_Form::tool_edit_TBClick()
{
    const int page = cxPageControl1->currentIndex();
    views::TUniView *view = page == SubmittedBidsPage ? UniView : page == ArchivePage ? UniArchView : nullptr;
    if (!view || !view->focusedRow().isValid())
        return;
    // The lot ids are taken from the focused row before the goods groups are reloaded from the
    // server.
    const views::LotIdGoods ids = view->GetLotIdGoods();
    RequestGoodsGroups();
    FillGoodsGroups();
    const int group = view->model().fieldValue(view->focusedRow(), u"id_stat_group").toInt();
    // The code's position in the code box selects the same index in the name box, which
    // FillGoodsGroups keeps aligned; a code not listed gives -1 and clears both.
    const int position = cbGoodsGroupStatCode->findText(QString::number(group));
    {
        QSignalBlocker names(cbGoodsGroup);
        cbGoodsGroupStatCode->setCurrentIndex(position);
        cbGoodsGroup->setCurrentIndex(position);
    }
    goodsGroupNameLabel->setText(cbGoodsGroup->currentText());
    ShowEditorForm(group);
    cxPageControl1->setCurrentIndex(EditingPage);
    bid_editing::TUniForm *form = getUniFormObj();
    if (!form)
        return;
    if (page == SubmittedBidsPage) {
        // From the submitted bids, the lot counts as own only in "Мои заявки" mode, and only then
        // does the form keep the session number; archive lots always load as not own, with "OFF".
        const QString own = iMyBidIsSelected == 1 ? u"1"_s : u"0"_s;
        form->GetDBEditLot(ids.idGood, ids.addGood, own, QString());
        if (iMyBidIsSelected == 1)
            form->iSessNumber = id_session;
    } else {
        form->GetDBEditLot(ids.idGood, ids.addGood, u"0"_s, u"OFF"_s);
    }
    form->update();
}

void Tmain_Form::tool_del_TBClick()
{
    const int page = cxPageControl1->currentIndex();
    // Guards in order: the editor needs a chosen group, the archive refuses, the editor deletes
    // its selected node, and submitted bids need own-bids mode and a yes.
    if (page == EditingPage && cbGoodsGroup->currentText().isEmpty())
        return;
    // The archive's bids belong to past sessions and cannot be deleted; the editor behind
    // its tab is out of sight, so its focused row must not go either.
    if (page == ArchivePage)
        return;
    if (page == EditingPage) {
        bid_editing::TUniForm *form = getUniFormObj();
        if (form && form->cxTreeList1->currentIndex().isValid())
            form->DelNode();
        else
            showMessage(u"Не выбрана запись для удаления!"_s);
        return;
    }
    if (iMyBidIsSelected == 0) {
        showMessage(u"Удаление заявки в режиме просмотра,отличном от \"Мои заявки\", невозможно!"_s);
        return;
    }
    if (!askYesNo(u"Подтверждение удаления лота"_s,
                  u"Вы действительно хотите удалить выбранный Вами лот из торговой системы?"_s))
        return;
    DeleteSelectedLot();
}

// Order matters: the lot is deleted, the neighbour to refocus is taken, the bids are reloaded,
// focus goes to that neighbour, and the deposit is probed again for the changed bids.
void Tmain_Form::DeleteSelectedLot()
{
    if (!UniView)
        return;
    UniView->DelDBLot(id_trader);
    const qint64 neighbour = UniView->GetFocusBeforeDel();
    tool_seek_TBClick();
    UniView->SetFocusAfterDel(neighbour);
    runDepositProbe();
}

void Tmain_Form::tool_seek_TBClick()
{
    if (sessionNumberLabel->text().isEmpty()) {
        showMessage(u"Необходимо произвести выбор сессии!"_s);
        return;
    }
    platform::WaitCursor wait;
    const int page = cxPageControl1->currentIndex();
    // Submitted bids reload on their page, or on any page once a send has set sSaveForSession.
    // After a send the own-bids mode is kept; otherwise it is reset until the selector text below
    // sets it.
    if ((page == SubmittedBidsPage || !sSaveForSession.isEmpty()) && UniView) {
        UniView->GetFirstPage(id_session, id_trader);
        UniView->CloseVg();
        if (sSaveForSession.isEmpty())
            iMyBidIsSelected = 0;
        sSaveForSession.clear();
    }
    if (page == ArchivePage && UniArchView) {
        UniArchView->GetFirstPage(id_session, id_trader);
        UniArchView->CloseVg();
    }
    editCommand->setEnabled(true);
    deleteCommand->setEnabled(false);
    if (page == SubmittedBidsPage && UniView) {
        const QString shown = UniView->cbxView->currentText();
        // "Мои заявки" in the selector turns own-bids mode and deletion on, text with "отделом"
        // turns both off, and any other text leaves the mode as it was.
        if (shown.contains(u"Мои заявки")) {
            iMyBidIsSelected = 1;
            deleteCommand->setEnabled(true);
        }
        if (shown.contains(u"отделом")) {
            iMyBidIsSelected = 0;
            deleteCommand->setEnabled(false);
        }
    }
}

void Tmain_Form::tool_send_TBClick()
{
    // Only a lot the exchange took makes the submitted bids worth reloading on the way back.
    bid_editing::TUniForm *form = getUniFormObj();
    // The stored session number is what cxPageControl1PageChanging tests to reload the submitted
    // bids.
    if (form && form->SendBid())
        sSaveForSession = sessionNumberLabel->text();
}

void Tmain_Form::cxPageControl1PageChanging(int newIndex)
{
    // On the central widget, not the window: see cxLookupComboBox1PropertiesCloseUp.
    QWidget *area = centralWidget();
    area->setUpdatesEnabled(false);
    const auto resume = qScopeGuard([area] { area->setUpdatesEnabled(true); });
    updateBidFileCommands(newIndex);
    // Submitted bids: reload if a send is pending, repaint, then either reshow the deposit window
    // its checked button left open or probe the deposit anew.
    if (newIndex == SubmittedBidsPage) {
        SetViewButtons();
        if (!UniView)
            return;
        if (!sSaveForSession.isEmpty())
            tool_seek_TBClick();
        repaintUniView();
        if (UniView->depositBtn->isChecked()) {
            if (UniView->depositWindow())
                UniView->depositWindow()->show();
            UniView->depositBtn->show();
        } else {
            runDepositProbe();
        }
    } else if (newIndex == ArchivePage) {
        SetViewButtons();
        deleteCommand->setEnabled(false);
        if (UniArchView) {
            // In the archive, edit is offered only when there are rows and delete never; an open
            // deposit window is hidden while away.
            editCommand->setEnabled(UniArchView->model().rowCount() > 0);
            UniArchView->cxDBTreeList1->viewport()->update();
        }
        if (UniView && UniView->depositBtn->isChecked() && UniView->depositWindow())
            UniView->depositWindow()->hide();
    } else if (newIndex == EditingPage) {
        sendCommand->setEnabled(true);
        addCommand->setEnabled(true);
        // In the editor, delete is offered unless sending is blocked; the deposit button and
        // window are hidden.
        if (iBlockSendButton == 0)
            deleteCommand->setEnabled(true);
        if (UniView) {
            if (UniView->depositBtn->isChecked() && UniView->depositWindow())
                UniView->depositWindow()->hide();
            UniView->depositBtn->hide();
        }
        DisableEditSeek();
    }
}

void Tmain_Form::SetViewButtons()
{
    // Later steps override earlier ones. E.g. take edit_del_visible 1, sending not blocked, a
    // session chosen, three rows shown and own-bids mode. Add and send go off and delete goes on.
    // Edit goes on, then off, then on again, and seek follows whether the stage label is visible.
    addCommand->setEnabled(false);
    sendCommand->setEnabled(false);
    if (edit_del_visible == 1 && iBlockSendButton == 0) {
        deleteCommand->setEnabled(true);
        editCommand->setEnabled(true);
    } else {
        deleteCommand->setEnabled(false);
    }
    if (!sessionNumberLabel->text().isEmpty()) {
        seekCommand->setEnabled(sessionStageLabel->isVisible());
        editCommand->setEnabled(false);
    } else {
        seekCommand->setEnabled(false);
    }
    if (UniView && UniView->model().rowCount() > 0) {
        editCommand->setEnabled(true);
        if (iMyBidIsSelected == 1)
            deleteCommand->setEnabled(true);
    }
}

void Tmain_Form::SetEditorButtons()
{
    // Edit and seek always go off; with no group chosen, add, delete and send keep their state.
    editCommand->setEnabled(false);
    seekCommand->setEnabled(false);
    if (!cbGoodsGroup->currentText().isEmpty()) {
        addCommand->setEnabled(true);
        deleteCommand->setEnabled(true);
        if (iBlockSendButton == 0)
            sendCommand->setEnabled(true);
    }
}

} // namespace shell
