#pragma once

#include <QString>

#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

namespace platform {

// The icon a message box carries. Most messages carry none; a few are warnings or errors.
enum class MessageIcon { None, Information, Warning, Critical };

// Where a window's messages for the user go: a message box by default, a recorder in tests.
using MessageHandler = std::function<void(const QString &text, MessageIcon icon)>;

// A modal box with an empty caption and an OK button. Its text is always plain text: many
// messages carry a server's words, which must never be read as markup or links.
std::unique_ptr<QMessageBox> createMessageBox(QWidget *parent, const QString &text, MessageIcon icon);
void showMessageBox(QWidget *parent, const QString &text, MessageIcon icon = MessageIcon::None);

// A Yes/No question with the question icon; true for Yes.
bool askYesNo(QWidget *parent, const QString &caption, const QString &text);

} // namespace platform
