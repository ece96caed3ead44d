#pragma once

#include "drafts/draft_snapshot.h"

#include <QHash>
#include <QObject>
#include <QStringList>

namespace server {
class DataSet;
}

namespace bid_editing {

class BidEditor;

// Every lot of the editor in tree order, as plain values: each row's cells by column name
// (a collapsed lot gives its own values, not the totals it shows), its sub-lots, whether
// it is collapsed, its payment-terms record from `paymentTerms` (the records keyed by
// "id_good") and its delivery-period cells. `columns` are the template's names and captions.
drafts::DraftSnapshot captureLots(const BidEditor &editor, const server::DataSet &paymentTerms);

// captureLots for an editor captured again after every change: the lots whose rows did not
// change since the last capture (the model's signals tell which did) are given as they were,
// so that a capture costs what changed, not the editor's size. Collapsed states and
// payment-terms records are read afresh each time. Lives no longer than the editor.
class LotCapture : public QObject
{
    Q_OBJECT

public:
    LotCapture(const BidEditor &editor, const server::DataSet &paymentTerms);
    ~LotCapture() override;

    drafts::DraftSnapshot capture();

private:
    void forgetRows(const QModelIndex &parent, int first, int last);

    const BidEditor &m_editor;
    const server::DataSet &m_paymentTerms;
    // By the lot's row (the model's node), without the collapsed state and terms of the time.
    QHash<const void *, drafts::LotSnapshot> m_lots;
};

struct RestoreReport
{
    int lots = 0;
    // Captions of the snapshot's columns that held a value and that the editor's template
    // no longer has, in the order of the template the snapshot was taken from.
    QStringList lostColumns;
};

// Appends every lot of the snapshot as a new lot: its local id ("id_good") taken afresh
// from addNodeCount() so that it never clashes with a lot already in the process, its
// cells, sub-lots, payment-terms record (under the new id) and collapsed state. Prices are
// then recomputed and a collapsed lot rolled up by the editor's own rules. Cells of columns
// the template lacks are not written; their captions are reported, nothing is dropped silently.
RestoreReport restoreLots(BidEditor &editor, server::DataSet &paymentTerms, const drafts::DraftSnapshot &snapshot);

} // namespace bid_editing
