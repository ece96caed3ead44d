/*
 * Splits SQL text into statements in one pass through a small state machine (code, single or
 * double quotes, line comment, block comment), where only a semicolon seen in the code state ends
 * a statement. The finish lambda slices the text from start up to the given end, trims it and
 * keeps it unless every line is blank or starts with "--"; the loop then moves start past the
 * semicolon. A last statement with no semicolon is kept by the final call to finish.
 */
#include "sim/sql_script.h"

namespace sim {

QStringList splitSqlScript(QStringView script)
{
    enum class State { Code, SingleQuote, DoubleQuote, LineComment, BlockComment };

    QStringList statements;
    State state = State::Code;
    qsizetype start = 0;
    auto finish = [&](qsizetype end) {
        const QString statement = script.sliced(start, end - start).trimmed().toString();
        // A piece that is only comments is not a statement.
        bool onlyComments = true;
        for (const QString &line : statement.split(u'\n')) {
            const QString trimmed = line.trimmed();
            if (!trimmed.isEmpty() && !trimmed.startsWith(u"--")) {
                onlyComments = false;
                break;
            }
        }
        if (!onlyComments)
            statements.append(statement);
    };

    for (qsizetype i = 0; i < script.size(); ++i) {
        const QChar c = script.at(i);
        // A null QChar past the end, so a '-' or '/' as the last character never opens a comment.
        const QChar next = i + 1 < script.size() ? script.at(i + 1) : QChar();
        switch (state) {
        case State::Code:
            if (c == u'\'')
                state = State::SingleQuote;
            else if (c == u'"')
                state = State::DoubleQuote;
            else if (c == u'-' && next == u'-')
                state = State::LineComment;
            else if (c == u'/' && next == u'*')
                state = State::BlockComment;
            else if (c == u';') {
                finish(i);
                // For "a;b", finish(1) keeps "a" and start becomes 2, so the next slice begins at
                // "b".
                start = i + 1;
            }
            break;
        case State::SingleQuote:
            // A doubled quote inside a literal stands for one quote; the second one reopens it.
            if (c == u'\'')
                state = State::Code;
            break;
        case State::DoubleQuote:
            if (c == u'"')
                state = State::Code;
            break;
        case State::LineComment:
            if (c == u'\n')
                state = State::Code;
            break;
        case State::BlockComment:
            if (c == u'*' && next == u'/') {
                state = State::Code;
                ++i;
            }
            break;
        }
    }
    // Flushes the text after the last semicolon; for "a;" this slice is empty and is dropped.
    finish(script.size());
    return statements;
}

} // namespace sim
