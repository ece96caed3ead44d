/*
 * Reads and writes delimiter-separated lists with quoting. Parsing walks the text once with an
 * index, alternately reading one quoted or bare item and skipping blanks and at most one
 * delimiter. Formatting quotes only those items that parsing would otherwise split or change.
 */
#include "platform/delimited_text.h"

#include <algorithm>

namespace platform {

namespace {

// Control characters and the space all separate items.
constexpr bool isBlank(QChar c)
{
    return c.unicode() <= u' ';
}

} // namespace

QStringList parseDelimitedText(QStringView text, QChar delimiter, QChar quote)
{
    if (const qsizetype nul = text.indexOf(QChar(u'\0')); nul >= 0)
        text = text.first(nul);

    QStringList items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < n && isBlank(text[i]))
            ++i;
    };

    skipBlanks();
    // Example: 'a, "b""c" ,,d,' gives a, b"c, an empty item (the bare branch meets the second
    // comma at once), d, and a final empty item.
    while (i < n) {
        if (text[i] == quote) {
            QString item;
            bool closed = false;
            ++i;
            while (i < n) {
                if (text[i] == quote) {
                    if (i + 1 < n && text[i + 1] == quote) {
                        item.append(quote);
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                item.append(text[i++]);
            }
            // The closing quote is taken to be the last character even when it is missing.
            if (!closed)
                item.chop(1);
            // Unclosed example: '"abc' collects abc and appends ab.
            items.append(item);
        } else {
            const qsizetype start = i;
            while (i < n && !isBlank(text[i]) && text[i] != delimiter)
                ++i;
            items.append(text.sliced(start, i - start).toString());
        }

        skipBlanks();
        if (i < n && text[i] == delimiter) {
            // Without this the loop would end right after the delimiter, and the trailing empty
            // item would be lost.
            if (i + 1 == n)
                items.append(QString());
            ++i;
            skipBlanks();
        }
    }
    return items;
}

QString formatDelimitedText(const QStringList &items, QChar delimiter, QChar quote)
{
    // A lone empty item would otherwise vanish: an empty text parses to no items.
    if (items.size() == 1 && items.first().isEmpty())
        return QString(2, quote);

    QString out;
    for (qsizetype k = 0; k < items.size(); ++k) {
        if (k > 0)
            out.append(delimiter);
        const QString &item = items[k];
        // Blanks must be quoted as well, because parsing treats them as separators.
        const bool needsQuotes = std::any_of(item.cbegin(), item.cend(), [&](QChar c) {
            return isBlank(c) || c == quote || c == delimiter;
        });
        if (!needsQuotes) {
            out.append(item);
            continue;
        }
        out.append(quote);
        for (const QChar c : item) {
            if (c == quote)
                out.append(quote);
            out.append(c);
        }
        out.append(quote);
    }
    return out;
}

} // namespace platform
