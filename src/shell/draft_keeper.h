#pragma once

#include "drafts/draft_snapshot.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace bid_editing {
class TUniForm;
}

namespace drafts {
class Autosaver;
}

namespace shell {

// Keeps the lots of every editor form in the per-user draft store, so that nothing typed is
// lost to "Выход", a crash or a power cut: each change of a form schedules a save of its
// lots (written off the GUI thread), a lot the exchange accepted leaves the draft, and a
// form created for a goods group that has a draft offers to restore it.
class DraftKeeper : public QObject
{
    Q_OBJECT

public:
    // keyOf gives the draft key of a goods group's editor from the window's state at the
    // time of each save (the exchange, trader and session in force).
    DraftKeeper(const QString &storePath, std::function<drafts::DraftKey(int goodsGroup)> keyOf,
                QObject *parent = nullptr);
    ~DraftKeeper() override;

    const QString &storePath() const { return m_storePath; }
    // Where a failure is told; shown once per run, however many saves fail.
    void setMessageHandler(std::function<void(const QString &)> handler) { m_messageHandler = std::move(handler); }

    // A goods group's editor was just created: offers the group's draft, then follows the
    // form's changes until the form goes.
    void attach(bid_editing::TUniForm &form, int goodsGroup);
    // Saves what every editor holds now, an open cell editor included, and waits until the
    // store has it. False when that failed (and the trader was told).
    bool flush();
    // Marks the drafts of the exchange's sessions that have ended, then drops the drafts of
    // sessions that ended more than 30 days before now.
    void tidy(const QString &exchange, const QStringList &endedSessions, const QDateTime &now);

    // The question that offers a draft.
    static QString restoreQuestion(int lots, const QDateTime &savedAt);

private:
    struct Editor
    {
        QPointer<bid_editing::TUniForm> form;
        int goodsGroup = 0;
        // Lots of a draft the trader chose not to restore. They are written with the form's
        // own lots at every save, so that answering "Нет" and typing on loses neither: the
        // next start offers both. They leave only when restored and then deleted or sent.
        QList<drafts::LotSnapshot> heldBack;
        // Lots the exchange accepted, as they were then. An accepted lot stays in the editor
        // but not in the draft, until the trader changes it again.
        QHash<int, drafts::LotSnapshot> accepted;
    };

    void offerDraft(Editor &editor);
    void save(Editor &editor);
    void lotAccepted(Editor &editor, int localLotId);
    void reportFailure(const QString &detail);

    QString m_storePath;
    std::function<drafts::DraftKey(int)> m_keyOf;
    std::function<void(const QString &)> m_messageHandler;
    std::unique_ptr<drafts::Autosaver> m_autosaver;
    std::vector<std::unique_ptr<Editor>> m_editors;
    bool m_failureShown = false;
};

} // namespace shell
