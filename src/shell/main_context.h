#pragma once

#include "bid_editing/workspace_context.h"
#include "views/view_context.h"

namespace shell {

class Tmain_Form;

// What the editor forms and the bids views read from the main window, read live from its
// fields and controls, so that a form built for one session sees the session chosen later.
class MainWindowContext : public bid_editing::WorkspaceContext, public views::ViewContext
{
public:
    // firmBidsOwn: whether "Заявки моей фирмы" counts as own bids (the submitted-bids view)
    // or not (the archive).
    MainWindowContext(const Tmain_Form &form, bool firmBidsOwn);

    // Shared by both.
    int traderId() const override;
    int firmId() const override;
    QString sessionKey() const override;

    // The editor's.
    int goodsGroupCode() const override;
    QString goodsGroupText() const override;
    QString traderName() const override;
    QString firmShortName() const override;
    int typeMarket() const override;
    bool clientSelectorVisible() const override;
    QString regNumberClient() const override;
    QString clientName() const override;
    QString regNumberBroker() const override;
    QString sessionNumberText() const override;
    QString sessionTimeText() const override;
    std::optional<QString> firmBranch() const override;

    // The views'.
    int sessionId() const override;
    int sessionTypeId() const override;
    bool firmBidsAreOwn() const override { return m_firmBidsOwn; }

private:
    const Tmain_Form &m_form;
    bool m_firmBidsOwn;
};

} // namespace shell
