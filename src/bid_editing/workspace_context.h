#pragma once

#include <QDate>
#include <QString>

#include <optional>

namespace bid_editing {

// What the editor reads from the main window's workspace and the data module when it sends
// a row: the goods-group choice, the trader, the firm, the broker's client, the session
// and the firm branch. The main window implements it; tests fill FixedWorkspaceContext.
class WorkspaceContext
{
public:
    virtual ~WorkspaceContext() = default;

    // Code of the goods group chosen in the main window, -1 when none is found.
    virtual int goodsGroupCode() const = 0;
    // Caption of the goods-group selector.
    virtual QString goodsGroupText() const = 0;
    virtual int traderId() const = 0;
    virtual QString traderName() const = 0;    // "fio" of the firm dataset
    virtual int firmId() const = 0;
    virtual QString firmShortName() const = 0; // "name_sh" of the firm dataset
    virtual int typeMarket() const = 0;
    virtual bool clientSelectorVisible() const = 0;
    virtual QString regNumberClient() const = 0;
    virtual QString clientName() const = 0;
    virtual QString regNumberBroker() const = 0;
    // The text of the main window's session-number label.
    virtual QString sessionNumberText() const = 0;
    // The text of the main window's session-time label: "dd.mm.yyyy hh:mm ...".
    virtual QString sessionTimeText() const = 0;
    virtual std::optional<QString> firmBranch() const = 0;
    // The session key the login gave; sent with every submitted lot.
    virtual QString sessionKey() const = 0;
};

struct FixedWorkspaceContext : WorkspaceContext
{
    int goodsGroup = -1;
    QString goodsGroupName;
    int trader = 0;
    QString traderFio;
    int firm = 0;
    QString firmName;
    int market = 1;
    bool clientSelector = false;
    QString clientRegNumber;
    QString client;
    QString brokerRegNumber;
    QString sessionNumber;
    QString sessionTime;
    std::optional<QString> branch;
    QString key;

    int goodsGroupCode() const override { return goodsGroup; }
    QString goodsGroupText() const override { return goodsGroupName; }
    int traderId() const override { return trader; }
    QString traderName() const override { return traderFio; }
    int firmId() const override { return firm; }
    QString firmShortName() const override { return firmName; }
    int typeMarket() const override { return market; }
    bool clientSelectorVisible() const override { return clientSelector; }
    QString regNumberClient() const override { return clientRegNumber; }
    QString clientName() const override { return client; }
    QString regNumberBroker() const override { return brokerRegNumber; }
    QString sessionNumberText() const override { return sessionNumber; }
    QString sessionTimeText() const override { return sessionTime; }
    std::optional<QString> firmBranch() const override { return branch; }
    QString sessionKey() const override { return key; }
};

// The session's start date: the session-time label up to its first space, read as
// "dd.mm.yyyy". An empty or unreadable label gives a null date, which no date is earlier than.
inline QDate sessionStartDate(const WorkspaceContext &context)
{
    const QString label = context.sessionTimeText().trimmed();
    return QDate::fromString(label.section(u' ', 0, 0), QStringLiteral("dd.MM.yyyy"));
}

} // namespace bid_editing
