/*
 * Turns the ";"-separated bids-view parameter string into a ViewSelection. Fields 0 and 1 give the
 * session and the direction, fields 2 and 3 the trader and the own-bids choice, and every later
 * field is a filter. A filter that starts with a KeyedColumns key is attached to that column by
 * its key. The others are handed out in order to the view's visible columns by their position,
 * with some positions taking no value and one taking an extra value that is dropped.
 */
#include "sim/view_selection.h"

#include "platform/user_error.h"
#include "server/view_params.h"

#include <array>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace sim {

namespace {

using server::KeyedColumn;
using server::KeyedColumns;

const KeyedColumn *keyedByToken(QStringView token)
{
    for (const KeyedColumn &k : KeyedColumns) {
        // The first key in KeyedColumns that prefixes the token wins.
        if (token.startsWith(k.key))
            return &k;
    }
    return nullptr;
}

std::optional<ViewChoice> ownChoice(QStringView text)
{
    if (text == u"Мои заявки")
        return ViewChoice::Mine;
    if (text == u"Мои заявки, отклоненные отделом")
        return ViewChoice::MineRejected;
    if (text == u"Заявки моей фирмы")
        return ViewChoice::FirmBids;
    return std::nullopt;
}

void addFilter(ViewSelection &selection, const QString &column, const QString &text)
{
    const QString trimmed = text.trimmed();
    // Blank or whitespace-only values add no filter, so ColumnFilter::text is never empty.
    if (!trimmed.isEmpty())
        selection.filters.append({column, trimmed});
}

} // namespace

ViewSelection parseViewParams(const QString &params, const QList<ViewColumn> &columns)
{
    const QStringList fields = params.split(u';');
    // Four fields are the minimum; for example "5;B;12" throws.
    if (fields.size() < 4)
        throw platform::UserError(u"Неверная строка параметров просмотра: «%1»"_s.arg(params.left(100)));

    ViewSelection selection;
    bool ok = false;
    selection.session = fields.at(0).trimmed().toInt(&ok);
    if (!ok)
        throw platform::UserError(u"Неверный номер сессии в строке параметров просмотра: «%1»"_s.arg(fields.at(0)));
    selection.direction = fields.at(1).trimmed();
    // Own choices carry the trader first; anything else is the view text and an empty field.
    if (const auto choice = ownChoice(fields.at(3))) {
        // The trader field is parsed only for the three own choices. For any other text it is not
        // read and traderId stays 0.
        selection.traderId = fields.at(2).trimmed().toInt(&ok);
        if (!ok)
            throw platform::UserError(u"Неверный код трейдера в строке параметров просмотра: «%1»"_s.arg(fields.at(2)));
        selection.choice = *choice;
    }

    QStringList positional;
    for (qsizetype i = 4; i < fields.size(); ++i) {
        const QString &token = fields.at(i);
        if (const KeyedColumn *keyed = keyedByToken(token))
            addFilter(selection, keyed->name.toString(), token.mid(keyed->key.size()));
        else
            positional.append(token);
    }

    qsizetype next = 0;
    // take() yields an empty string once the positional values run out, and addFilter drops it, so
    // a short filter row leaves the later columns unfiltered.
    auto take = [&]() { return next < positional.size() ? positional.at(next++) : QString(); };
    int position = 0;
    // For example, with fourteen visible unkeyed columns and positional values v0…v9: positions
    // 0–3 get v0–v3, positions 4–7 get nothing, and 8–12 get v4–v8. v9 is skipped after position
    // 12, and position 13 gets no filter.
    for (const ViewColumn &column : columns) {
        if (!column.visible)
            continue;
        // Only visible columns advance position; hidden ones take no slot.
        const int i = position++;
        if (server::keyedColumn(column.name)) {
            if (i == 7)
                take(); // the slot the client leaves empty
            continue;
        }
        // Unkeyed columns at visible positions 4 to 7 consume no positional value.
        if (i >= 4 && i <= 7)
            continue;
        addFilter(selection, column.name, take());
        if (i == 12)
            take();
    }
    return selection;
}

} // namespace sim
