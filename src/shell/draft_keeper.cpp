/*
 * Links each editor form to the draft store through one Autosaver. attach records an Editor, wires
 * the form's edit and accept signals, and offers any stored draft. From then on, every edit calls
 * save, which schedules the form's lots minus those accepted unchanged, plus any held-back lots.
 * Every acceptance records the lot and removes it from the stored draft. flush runs at close and
 * tidy after connect; store failures along these paths go to reportFailure, which speaks once per
 * run.
 */
#include "shell/draft_keeper.h"

#include "bid_editing/lot_tree_model.h"
#include "bid_editing/uni_form.h"
#include "drafts/autosaver.h"
#include "drafts/draft_store.h"

using namespace Qt::Literals::StringLiterals;

namespace shell {

namespace {

// A held-back lot gets an id of this run, so that it never shares one with a lot typed now:
// the lot the exchange accepts is removed from the draft by its id.
void renumber(drafts::LotSnapshot &lot)
{
    // The counter is the lot tree's. The same number replaces every "id_good" key in any letter
    // case: as text in the cells and as a number in the payment terms.
    lot.localLotId = bid_editing::addNodeCount();
    const QString id = QString::number(lot.localLotId);
    for (auto it = lot.cells.begin(); it != lot.cells.end(); ++it) {
        if (it.key().compare(u"id_good", Qt::CaseInsensitive) == 0)
            *it = id;
    }
    for (auto it = lot.paymentTerms.begin(); it != lot.paymentTerms.end(); ++it) {
        if (it.key().compare(u"id_good", Qt::CaseInsensitive) == 0)
            *it = lot.localLotId;
    }
}

QString lostColumnsText(const QStringList &captions)
{
    QStringList quoted;
    for (const QString &caption : captions)
        quoted.append(u"«"_s + caption + u"»"_s);
    return u"Шаблон заявки изменился: значения граф %1 восстановить нельзя, в шаблоне их больше нет. "
           u"Остальные значения восстановлены."_s.arg(quoted.join(u", "_s));
}

} // namespace

DraftKeeper::DraftKeeper(const QString &storePath, std::function<drafts::DraftKey(int)> keyOf, QObject *parent)
    : QObject(parent), m_storePath(storePath), m_keyOf(std::move(keyOf)),
      m_autosaver(std::make_unique<drafts::Autosaver>(storePath))
{
    // Queued, so a saveFailed emitted while writing off the GUI thread is handled by reportFailure
    // on this object's own thread.
    connect(m_autosaver.get(), &drafts::Autosaver::saveFailed, this, &DraftKeeper::reportFailure,
            Qt::QueuedConnection);
}

DraftKeeper::~DraftKeeper() = default;

QString DraftKeeper::restoreQuestion(int lots, const QDateTime &savedAt)
{
    const QDateTime local = savedAt.toLocalTime();
    return u"Восстановить %1 неотправленных лотов, сохранённых %2 в %3?"_s.arg(lots).arg(
        local.toString(u"dd.MM.yyyy"_s), local.toString(u"hh:mm"_s));
}

void DraftKeeper::attach(bid_editing::TUniForm &form, int goodsGroup)
{
    // The Editor lives in m_editors for the keeper's whole life, so the pointer the lambdas
    // capture stays valid after the form is gone. The form field is a QPointer and becomes null
    // then, which is why save and lotAccepted check it first.
    auto owned = std::make_unique<Editor>();
    Editor *editor = owned.get();
    editor->form = &form;
    editor->goodsGroup = goodsGroup;
    m_editors.push_back(std::move(owned));
    connect(&form, &bid_editing::TUniForm::lotsEdited, this, [this, editor] { save(*editor); });
    connect(&form, &bid_editing::TUniForm::lotAccepted, this,
            [this, editor](int localLotId) { lotAccepted(*editor, localLotId); });
    offerDraft(*editor);
}

void DraftKeeper::offerDraft(Editor &editor)
{
    std::optional<drafts::StoredDraft> draft;
    try {
        // The key is taken from the window's state at this moment, so the draft offered is the one
        // for the exchange, trader and session now in force.
        draft = drafts::DraftStore(m_storePath).load(m_keyOf(editor.goodsGroup));
    } catch (const std::exception &error) {
        reportFailure(QString::fromUtf8(error.what()));
        return;
    }
    // No stored draft, or one without lots, asks the trader nothing.
    if (!draft || draft->snapshot.lots.isEmpty())
        return;
    if (!editor.form->ask(QString(), restoreQuestion(int(draft->snapshot.lots.size()), draft->savedAt))) {
        // Nothing is written until the trader changes this editor: an empty editor must not
        // replace the draft.
        editor.heldBack = draft->snapshot.lots;
        for (drafts::LotSnapshot &lot : editor.heldBack)
            renumber(lot);
        return;
    }
    // The report names template columns that no longer exist; their values cannot be restored, and
    // the trader is told their captions.
    const bid_editing::RestoreReport report = editor.form->restore(draft->snapshot);
    if (!report.lostColumns.isEmpty())
        editor.form->showMessage(lostColumnsText(report.lostColumns));
}

void DraftKeeper::save(Editor &editor)
{
    if (!editor.form)
        return;
    drafts::DraftSnapshot snapshot = editor.form->snapshot();
    // Filtering copies the list of every lot; most editors have had none accepted.
    if (!editor.accepted.isEmpty()) {
        // A lot stays out of the draft only while it still equals what the exchange accepted. For
        // example, lot 7 accepted at price 100 is left out until the trader changes it to 101;
        // from then on, the comparison fails and the lot is saved again.
        snapshot.lots.removeIf([&](const drafts::LotSnapshot &lot) {
            const auto sent = editor.accepted.constFind(lot.localLotId);
            return sent != editor.accepted.cend() && *sent == lot;
        });
    }
    // Held-back lots are appended after the form's own lots in every save, so both reach the
    // store.
    snapshot.lots += editor.heldBack;
    m_autosaver->schedule(m_keyOf(editor.goodsGroup), snapshot);
}

void DraftKeeper::lotAccepted(Editor &editor, int localLotId)
{
    if (!editor.form)
        return;
    // The lot is recorded as the form holds it at acceptance. If no lot has that id, nothing is
    // recorded, but the stored draft still loses the id.
    for (const drafts::LotSnapshot &lot : editor.form->snapshot().lots) {
        if (lot.localLotId == localLotId)
            editor.accepted.insert(localLotId, lot);
    }
    m_autosaver->removeLot(m_keyOf(editor.goodsGroup), localLotId);
}

bool DraftKeeper::flush()
{
    // Pending cell edits are pushed out first, so their lotsEdited saves are scheduled before the
    // autosaver is flushed.
    for (const auto &editor : m_editors) {
        if (editor->form)
            editor->form->flushLotsEdited();
    }
    if (m_autosaver->flush())
        return true;
    reportFailure(u"запись не завершилась"_s);
    return false;
}

void DraftKeeper::tidy(const QString &exchange, const QStringList &endedSessions, const QDateTime &now)
{
    try {
        drafts::DraftStore store(m_storePath);
        // Each ended session is marked with the current time, so its 30 days count from this run.
        // purgeExpired runs even when the list is empty.
        for (const QString &session : endedSessions)
            store.markSessionEnded(exchange, session, now);
        store.purgeExpired(now);
    } catch (const std::exception &error) {
        reportFailure(QString::fromUtf8(error.what()));
    }
}

void DraftKeeper::reportFailure(const QString &detail)
{
    // The flag is set before the handler is checked, so a failure with no handler set still uses
    // up the one message for this run.
    if (m_failureShown)
        return;
    m_failureShown = true;
    const QString text = u"Не удалось сохранить неотправленные лоты: %1\n"
                         u"Введённые значения остаются в редакторе; не закрывайте программу, не отправив их."_s.arg(detail);
    if (m_messageHandler)
        m_messageHandler(text);
}

} // namespace shell
