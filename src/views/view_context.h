#pragma once

#include <QString>

namespace views {

// What the bids views read from the main window: the chosen session, the signed-in trader
// and firm, and the login's session key. The main window implements it; tests fill
// FixedViewContext.
class ViewContext
{
public:
    virtual ~ViewContext() = default;

    virtual int sessionId() const = 0;
    // "id_session_type" of the current record of the session list.
    virtual int sessionTypeId() const = 0;
    virtual int traderId() const = 0;
    virtual int firmId() const = 0;
    // The session key of the login; deleting a lot must carry it.
    virtual QString sessionKey() const = 0;
    // Whether the view choice "Заявки моей фирмы" is sent as an own-bids choice with the
    // trader id (the submitted-bids view) or as a plain text (the archive).
    virtual bool firmBidsAreOwn() const = 0;
};

struct FixedViewContext : ViewContext
{
    int session = 0;
    int sessionType = 0;
    int trader = 0;
    int firm = 0;
    QString key;
    bool firmBidsOwn = true;

    int sessionId() const override { return session; }
    int sessionTypeId() const override { return sessionType; }
    int traderId() const override { return trader; }
    int firmId() const override { return firm; }
    QString sessionKey() const override { return key; }
    bool firmBidsAreOwn() const override { return firmBidsOwn; }
};

// Settings of the bids views that must agree with the trading system.
struct UniViewSettings
{
    // The factor of the deletion check value: (trader id + lot id) times this. The server
    // refuses a deletion whose check value was formed with another factor.
    qint64 deletionCheckFactor = 7919;
};

} // namespace views
