#pragma once

#include "drafts/bid_file.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace bid_editing {

class BidEditor;

// A value of a bid file that the editor would not have taken from the trader.
struct BidFileProblem
{
    int lot = 0;    // 1-based position of the lot in the file
    int subLot = 0; // 0: the lot's own row; n: its n-th sub-lot
    QString column; // the caption the editor shows
    QString value;
    QString reason; // Russian, for the trader

    friend bool operator==(const BidFileProblem &, const BidFileProblem &) = default;
};

struct BidFileCheck
{
    // Set when the file belongs to another goods group: the whole text for the trader.
    // Nothing else is checked then.
    QString foreignGroup;
    QList<BidFileProblem> problems;
    // Lots (0-based, in file order) none of whose rows has a problem.
    QList<int> validLots;
    // Captions of the file's columns that the editor's template does not have.
    QStringList lostColumns;

    bool foreign() const { return !foreignGroup.isEmpty(); }
};

// Checks every value of the file by the rules the editor applies to what the trader types:
// a list-only drop-down takes only an item of its reference list (loaded through the
// editor's own LoadCombo for the row, as opening the drop-down would), a masked text must
// match its mask, a typed text must not pass its length, an amount must be a number and a
// date a "dd.mm.yyyy" date. Empty values pass. Sub-lot cells that are copies of the lot's
// are checked once, in the lot.
//
// Reference lists are loaded for a scratch row appended to the editor and removed again;
// a list is asked for once per column and the values it is keyed by. A failed request is
// thrown, and the editor is left as it was.
BidFileCheck checkBidFile(BidEditor &editor, const drafts::BidFile &file);

// The snapshot holding only the given lots, in file order.
drafts::DraftSnapshot selectLots(const drafts::DraftSnapshot &snapshot, const QList<int> &lots);

} // namespace bid_editing
