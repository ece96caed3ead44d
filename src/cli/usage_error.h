#pragma once

#include "platform/user_error.h"

namespace cli {

// A mistake in the command line, reported with the usage text.
class UsageError : public platform::UserError
{
public:
    using platform::UserError::UserError;
};

} // namespace cli
