#pragma once

#include <QList>
#include <QString>

class QHeaderView;
class QMainWindow;

namespace platform {

// What the trader arranged on the screen — the main window's place and size, the widths of
// the grids' columns — kept per user between runs in "quarrel/layout.ini" of the user's
// configuration folder. Whatever cannot be read back (no file, a damaged file, values that
// do not fit the window or grid) is ignored, so the window keeps its default layout.
class LayoutMemory
{
public:
    // The per-user file in the configuration folder as the environment names it now.
    LayoutMemory();
    explicit LayoutMemory(QString filePath);

    QString filePath() const { return m_filePath; }

    // Geometry (maximised or not) and tool bar state; false when nothing usable was saved.
    bool restoreWindow(const QString &key, QMainWindow &window) const;
    void saveWindow(const QString &key, const QMainWindow &window) const;

    // Saved widths of a grid with `columnCount` columns; empty when none were saved or they
    // belong to a grid of another shape. A width of 0 stands for a column that was hidden.
    QList<int> columnWidths(const QString &key, int columnCount) const;
    void saveColumnWidths(const QString &key, const QList<int> &widths) const;

    // The same for the columns of a header: hidden columns keep their width.
    bool restoreColumns(const QString &key, QHeaderView &header) const;
    void saveColumns(const QString &key, const QHeaderView &header) const;

    // Widths below this are taken for damage: a column could not be found again.
    static constexpr int MinColumnWidth = 8;
    static constexpr int MaxColumnWidth = 4000;

private:
    QString m_filePath;
};

} // namespace platform
