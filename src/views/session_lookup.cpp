/*
 * Builds the session box on NotifyingComboBox. It uses a three-column item model (name, date,
 * session number) shown in a tree drop-down, which setSessions fills from a dataset. When the list
 * opens, the handler stores the chosen number. On an activation it moves the dataset to the picked
 * row and emits editValueChanged only if the number differs from the stored one. chosenSession
 * reads the number column, so each row must carry the dataset's ID_SESSION text there.
 */
#include "views/session_lookup.h"

#include "server/dataset.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>

using namespace Qt::Literals::StringLiterals;

namespace views {

namespace {
enum Column { NameColumn, DateColumn, NumberColumn };
constexpr int ListWidth = 600;
} // namespace

SessionLookupCombo::SessionLookupCombo(QWidget *parent)
    : NotifyingComboBox(parent), m_model(new QStandardItemModel(0, 3, this)), m_list(new QTreeView(this))
{
    m_model->setHorizontalHeaderLabels({u"Наименование"_s, u"Дата проведения"_s, u"Номер"_s});
    m_list->setObjectName(u"sessionList"_s);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->header()->setStretchLastSection(false);
    setModel(m_model);
    setView(m_list);
    m_list->setColumnWidth(NameColumn, 400);
    m_list->setColumnWidth(DateColumn, 110);
    m_list->header()->setSectionResizeMode(DateColumn, QHeaderView::Fixed);
    m_list->setColumnWidth(NumberColumn, 30);
    m_list->setMinimumWidth(ListWidth);
    // The closed box shows only the name column; the open list shows all three.
    setModelColumn(NameColumn);
    setInsertPolicy(QComboBox::NoInsert);
    // Stored before the user picks, so the activation handler can tell a real change from choosing
    // the same session again.
    connect(this, &NotifyingComboBox::initPopup, this, [this] { m_sessionAtOpen = chosenSession(); });
    connect(this, &QComboBox::activated, this, [this](int row) {
        if (m_sessions)
            m_sessions->setRecNo(row);
        // Picking the session that was already chosen changes nothing.
        if (chosenSession() != m_sessionAtOpen)
            emit editValueChanged();
    });
}

void SessionLookupCombo::setSessions(server::DataSet &sessions)
{
    // Read before the rows are removed, because clearing the model drops the current index.
    const int chosen = chosenSession();
    // Keeps the index changes of the rebuild from reaching listeners as if the user had chosen a
    // session.
    QSignalBlocker block(this);
    m_sessions = &sessions;
    m_model->removeRows(0, m_model->rowCount());
    const int id = sessions.fieldIndex(u"ID_SESSION");
    const int name = sessions.fieldIndex(u"NAME_SESSION");
    const int date = sessions.fieldIndex(u"TIME_BEGIN");
    int keep = -1;
    for (qsizetype r = 0; r < sessions.recordCount(); ++r) {
        QList<QStandardItem *> row {new QStandardItem(sessions.valueText(r, name)),
                                    new QStandardItem(sessions.valueText(r, date)),
                                    new QStandardItem(sessions.valueText(r, id))};
        for (QStandardItem *cell : row)
            cell->setEditable(false);
        m_model->appendRow(row);
        if (chosen != 0 && sessions.value(r, id).toInt() == chosen)
            keep = int(r);
    }
    // With no match, keep stays -1, so the box ends with no choice; a stored number of 0 never
    // matches.
    setCurrentIndex(keep);
    if (keep >= 0)
        sessions.setRecNo(keep);
}

int SessionLookupCombo::chosenSession() const
{
    const int row = currentIndex();
    // A number cell whose text is not a number also gives 0, the same as no choice.
    return row < 0 ? 0 : m_model->item(row, NumberColumn)->text().toInt();
}

} // namespace views
