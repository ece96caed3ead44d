#pragma once

#include "platform/user_error.h"

#include <QString>

#include <functional>

namespace testsupport {

// The text of the platform::UserError that `step` raises; empty when it raises none.
inline QString userErrorText(const std::function<void()> &step)
{
    try {
        step();
    } catch (const platform::UserError &error) {
        return error.message();
    }
    return QString();
}

} // namespace testsupport
