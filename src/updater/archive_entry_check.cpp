#include "updater/archive_entry_check.h"

#include "platform/user_error.h"

#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace updater {

namespace {

[[noreturn]] void refuse(const ArchiveEntry &entry, const QString &reason)
{
    // The name as the archive gives it, so that the refusal can be traced, but on one line.
    QString shown = entry.path.left(200);
    for (QChar &c : shown) {
        if (c.category() == QChar::Other_Control)
            c = u'?';
    }
    throw platform::UserError(u"Архив обновления отклонён: элемент «%1» (%2)"_s.arg(shown, reason));
}

bool hasForbiddenCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c == QChar(0) || c == u'\n' || c == u'\r')
            return true;
    }
    return false;
}

// The components of a relative path without "." and empty ones; `hasParent` when one is "..".
struct Components
{
    QStringList parts;
    bool hasParent = false;
};

Components componentsOf(const QString &path)
{
    Components result;
    for (const QString &part : path.split(u'/')) {
        if (part.isEmpty() || part == u".")
            continue;
        if (part == u"..")
            result.hasParent = true;
        result.parts.append(part);
    }
    return result;
}

QString checkedRelative(const ArchiveEntry &entry, const QString &path, const QString &what)
{
    if (path.isEmpty())
        refuse(entry, u"%1: пустой путь"_s.arg(what));
    if (hasForbiddenCharacter(path))
        refuse(entry, u"%1: недопустимый символ"_s.arg(what));
    if (path.startsWith(u'/'))
        refuse(entry, u"%1: абсолютный путь"_s.arg(what));
    const Components components = componentsOf(path);
    if (components.hasParent)
        refuse(entry, u"%1: путь содержит «..»"_s.arg(what));
    return components.parts.join(u'/');
}

} // namespace

QString checkedEntryPath(const ArchiveEntry &entry)
{
    const QString path = checkedRelative(entry, entry.path, u"имя"_s);
    switch (entry.kind) {
    case EntryKind::Directory:
        return path;
    case EntryKind::File:
        break;
    case EntryKind::SymbolicLink: {
        // A relative target without ".." names something below the link's own folder, so no
        // chain of such links leads out of the tree.
        checkedRelative(entry, entry.linkTarget, u"цель ссылки"_s);
        break;
    }
    case EntryKind::HardLink:
        if (checkedRelative(entry, entry.linkTarget, u"цель ссылки"_s).isEmpty())
            refuse(entry, u"жёсткая ссылка на корень архива"_s);
        break;
    case EntryKind::Other:
        refuse(entry, u"не файл, не папка и не ссылка"_s);
    }
    if (path.isEmpty())
        refuse(entry, u"файл без имени"_s);
    return path;
}

} // namespace updater
