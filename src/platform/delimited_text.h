#pragma once

#include <QChar>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace platform {

// Splits a list the way the settings of the Windows program were written for (a Delphi
// string list's DelimitedText with StrictDelimiter off), so that an existing settings file
// gives the same entries here:
// - items are separated by the delimiter and also by any character up to U+0020 outside quotes;
//   blanks around a delimiter are skipped, consecutive delimiters give empty items, and a
//   delimiter as the very last character gives a final empty item;
// - an item that starts with the quote character runs to the closing quote, a doubled quote
//   inside standing for one; text right after the closing quote starts a new item;
// - an unclosed quote takes the rest of the text less its last character;
// - a U+0000 ends the text.
QStringList parseDelimitedText(QStringView text, QChar delimiter = u',', QChar quote = u'"');

// The inverse: an item holding the delimiter, the quote or a character up to U+0020 is quoted
// with its quotes doubled, so that parseDelimitedText gives the same items back (for items
// without U+0000).
QString formatDelimitedText(const QStringList &items, QChar delimiter = u',', QChar quote = u'"');

} // namespace platform
