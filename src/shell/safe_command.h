#pragma once

#include <QObject>
#include <QWidget>

#include <functional>
#include <type_traits>

namespace shell {

// Runs one user command. A platform::UserError or any other exception it lets through is
// shown to the user in a message box over `parent` (OK, empty caption) instead of reaching
// Qt's event loop, which would end the program; the window stays usable.
void runSafely(QWidget *parent, const std::function<void()> &command);

// Connects `signal` of `sender` to a command run through runSafely with `receiver` as the
// parent of the message box. `slot` is a member function of the receiver without arguments
// or any callable without arguments; the signal's arguments are not passed on.
template <typename Sender, typename Signal, typename Receiver, typename Slot>
QMetaObject::Connection connectSafely(Sender *sender, Signal signal, Receiver *receiver, Slot slot)
{
    static_assert(std::is_base_of_v<QWidget, Receiver>, "the receiver shows the error box");
    return QObject::connect(sender, signal, receiver, [receiver, slot] {
        runSafely(receiver, [receiver, &slot] {
            if constexpr (std::is_member_function_pointer_v<Slot>)
                std::invoke(slot, receiver);
            else
                std::invoke(slot);
        });
    });
}

} // namespace shell
