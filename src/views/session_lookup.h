#pragma once

#include "views/notifying_combo.h"

class QStandardItemModel;
class QTreeView;

namespace server {
class DataSet;
}

namespace views {

// The session box: shows the session's name and drops down a three-column list (name,
// date, number) of the session dataset; choosing a row moves the dataset to it. It tells
// when the list is about to open, so it can be reloaded first, and when it closed.
class SessionLookupCombo : public NotifyingComboBox
{
    Q_OBJECT

public:
    explicit SessionLookupCombo(QWidget *parent = nullptr);

    // Refills the list from the dataset, keeping the chosen session when it is still there.
    void setSessions(server::DataSet &sessions);
    // The session number of the chosen row; 0 when none.
    int chosenSession() const;
    QTreeView *listView() const { return m_list; }

signals:
    // The user chose another session in the list.
    void editValueChanged();

private:
    QStandardItemModel *m_model;
    QTreeView *m_list;
    server::DataSet *m_sessions = nullptr;
    int m_sessionAtOpen = 0;
};

} // namespace views
