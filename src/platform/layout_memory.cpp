#include "platform/layout_memory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMainWindow>
#include <QSettings>
#include <QStandardPaths>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace platform {

namespace {

QString defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/quarrel/layout.ini"_s;
}

// A damaged file is read as far as it goes; it is never taken for the whole truth.
std::unique_ptr<QSettings> openSettings(const QString &path)
{
    auto settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    settings->setFallbacksEnabled(false);
    return settings;
}

// Before writing: a file that cannot be parsed is replaced rather than kept half-read.
std::unique_ptr<QSettings> openForWriting(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto settings = openSettings(path);
    if (settings->status() != QSettings::NoError) {
        settings.reset();
        QFile::remove(path);
        settings = openSettings(path);
    }
    return settings;
}

} // namespace

LayoutMemory::LayoutMemory() : m_filePath(defaultFilePath()) { }

LayoutMemory::LayoutMemory(QString filePath) : m_filePath(std::move(filePath)) { }

bool LayoutMemory::restoreWindow(const QString &key, QMainWindow &window) const
{
    if (!QFileInfo::exists(m_filePath))
        return false;
    const auto settings = openSettings(m_filePath);
    if (settings->status() != QSettings::NoError)
        return false;
    const QByteArray geometry = settings->value(key + u"/geometry"_s).toByteArray();
    if (geometry.isEmpty() || !window.restoreGeometry(geometry))
        return false;
    // The tool bar's state is secondary: the geometry alone is worth restoring.
    window.restoreState(settings->value(key + u"/state"_s).toByteArray());
    return true;
}

void LayoutMemory::saveWindow(const QString &key, const QMainWindow &window) const
{
    const auto settings = openForWriting(m_filePath);
    settings->setValue(key + u"/geometry"_s, window.saveGeometry());
    settings->setValue(key + u"/state"_s, window.saveState());
}

QList<int> LayoutMemory::columnWidths(const QString &key, int columnCount) const
{
    if (!QFileInfo::exists(m_filePath))
        return {};
    const auto settings = openSettings(m_filePath);
    if (settings->status() != QSettings::NoError)
        return {};
    const QStringList texts = settings->value(key + u"/columns"_s).toStringList();
    if (texts.size() != columnCount)
        return {};
    QList<int> widths;
    for (const QString &text : texts) {
        bool ok = false;
        const int width = text.trimmed().toInt(&ok);
        if (!ok || (width != 0 && (width < MinColumnWidth || width > MaxColumnWidth)))
            return {};
        widths.append(width);
    }
    return widths;
}

void LayoutMemory::saveColumnWidths(const QString &key, const QList<int> &widths) const
{
    QStringList texts;
    for (int width : widths)
        texts.append(QString::number(width));
    const auto settings = openForWriting(m_filePath);
    settings->setValue(key + u"/columns"_s, texts);
}

bool LayoutMemory::restoreColumns(const QString &key, QHeaderView &header) const
{
    const QList<int> widths = columnWidths(key, header.count());
    if (widths.isEmpty())
        return false;
    for (int column = 0; column < widths.size(); ++column) {
        if (widths.at(column) > 0 && !header.isSectionHidden(column))
            header.resizeSection(column, widths.at(column));
    }
    return true;
}

void LayoutMemory::saveColumns(const QString &key, const QHeaderView &header) const
{
    QList<int> widths;
    for (int column = 0; column < header.count(); ++column)
        widths.append(header.isSectionHidden(column) ? 0 : header.sectionSize(column));
    saveColumnWidths(key, widths);
}

} // namespace platform
