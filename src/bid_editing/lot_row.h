#pragma once

#include <QMap>
#include <QString>
#include <QStringView>

#include <optional>

namespace bid_editing {

// What a cell holds for a text. A cell is empty when it has no text at all: an emptied
// editor, a value cleared by a rule, an empty text from the server and null are one and the
// same to every rule, so an empty text is kept as null and "is it empty?" is always
// "is it null?". A text of spaces or "0" is a value.
inline std::optional<QString> cellValue(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}
inline std::optional<QString> cellValue(const std::optional<QString> &value)
{
    return value ? cellValue(*value) : std::nullopt;
}

// One row of the lot tree as the price arithmetic sees it: cells addressed by column
// name, each either null or a text. The editor's tree model implements it over its nodes,
// and tests use MapLotRow, so the arithmetic never needs a window.
//
// Column names compare ignoring letter case, because the templates spell the same column
// in either case. A column the template does not have reads as null, and writing to it
// does nothing.
struct LotRow
{
    virtual ~LotRow() = default;

    virtual bool hasColumn(QStringView name) const = 0;
    // The cell's text; empty when the cell is null or the column is absent.
    virtual QString text(QStringView name) const = 0;
    // Empty (see cellValue), or an absent column.
    virtual bool isNull(QStringView name) const = 0;
    // An empty text makes the cell null.
    virtual void setText(QStringView name, const QString &value) = 0;
    virtual void setNull(QStringView name) = 0;
    // The lot a sub-lot belongs to; nullptr for a lot row.
    virtual const LotRow *parentRow() const = 0;
};

// A lot row held in a map; the columns it has are the ones added to it.
class MapLotRow : public LotRow
{
public:
    MapLotRow() = default;

    // Adds the column (or replaces its cell) with a value; std::nullopt makes it null.
    void addColumn(const QString &name, std::optional<QString> value = std::nullopt)
    {
        m_cells.insert(key(name), cellValue(value));
    }

    void setParentRow(const LotRow *parent) { m_parent = parent; }

    bool hasColumn(QStringView name) const override { return m_cells.contains(key(name)); }

    QString text(QStringView name) const override
    {
        const auto it = m_cells.constFind(key(name));
        return it == m_cells.cend() ? QString() : it->value_or(QString());
    }

    bool isNull(QStringView name) const override
    {
        const auto it = m_cells.constFind(key(name));
        return it == m_cells.cend() || !it->has_value();
    }

    void setText(QStringView name, const QString &value) override
    {
        const auto it = m_cells.find(key(name));
        if (it != m_cells.end())
            *it = cellValue(value);
    }

    void setNull(QStringView name) override
    {
        const auto it = m_cells.find(key(name));
        if (it != m_cells.end())
            it->reset();
    }

    const LotRow *parentRow() const override { return m_parent; }

private:
    static QString key(QStringView name) { return name.toString().toCaseFolded(); }

    QMap<QString, std::optional<QString>> m_cells;
    const LotRow *m_parent = nullptr;
};

} // namespace bid_editing
