#pragma once

#include "views/uni_view.h"

class QLabel;

namespace views {

class SessionLookupCombo;

// The bids of past sessions: the submitted-bids view over archived data, for a session
// chosen in its own box, with the views "Все заявки" and "Мои заявки" and no deposit. Bids
// shown here can be opened in the editor as templates for new ones.
class TUniArchView : public TUniView
{
    Q_OBJECT

public:
    TUniArchView(server::Tdata_Mod &data, const ViewContext &context, int idClientGridNumber,
                 const UniViewSettings &settings = {}, QWidget *parent = nullptr);

    // Loads page 1 of the archived session chosen in this view's own box (the session passed
    // in is not used); without one, says so and loads nothing.
    void GetFirstPage(int id_session, int id_trader) override;

    void name_session_LookComboPropertiesInitPopup();
    void name_session_LookComboPropertiesCloseUp();

    SessionLookupCombo *name_session_LookCombo = nullptr;
    QLabel *archSessionNumberLabel = nullptr;
    QLabel *archSessionDateLabel = nullptr;

protected:
    bool firmBidsAreOwn() const override { return false; }
};

} // namespace views
