#pragma once

#include <QList>
#include <QString>

namespace server {
class DataSet;
}

namespace views {

struct DetailRow
{
    QString caption;
    QString value;

    friend bool operator==(const DetailRow &, const DetailRow &) = default;
};

// The rows of " Информация о заявке" from the answer of "opGetVgDataTemplate" (records of
// "name", "name_header", "field_data"), amounts formatted to the lot's precision. The amount
// without VAT, the VAT and the amount with VAT are computed from the quantity, the starting
// price and the VAT rate ("ACT", e.g. "20%"), which the server sends before them. Throws
// platform::UserError when a number it needs is not one.
QList<DetailRow> bidDetailRows(server::DataSet &records, int precision);

// The six rows of "Информация об участнике", from the fields of the answer of
// "odpGetVgFirmData", one record per row; missing values are empty.
QList<DetailRow> participantDetailRows(server::DataSet &records);

} // namespace views
