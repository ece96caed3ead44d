#pragma once

#include "login/login_thread.h"

#include <functional>

class QObject;

namespace login {

// Work with a signer that may be slow (a card reader, a crypto service that does not answer)
// kept off the window's thread. `work` runs on a thread of its own with a fresh signer made by
// makeLoginSigner; then `done` runs on `context`'s thread, unless `context` is gone by then.
// The window never waits for the work: closing it while a reader is busy only drops `done`.
// `work` must not throw and must not touch the window; it hands its result to `done` through
// what both capture. The thread frees itself when it ends.
class SignerTask
{
public:
    static void start(QObject *context, const SignerConfiguration &configuration,
                      std::function<void(signature::TSimpleSignVerify &signer)> work, std::function<void()> done);

    // Asks every task still running to stop (its thread's interruption request): an exchange
    // with the crypto service then gives up within a tenth of a second. Their `done` still runs.
    static void stopAll();

    // Waits for every task still running (at program or test end), serving the window's
    // events meanwhile. False when some task outlasts the time-out.
    static bool waitForAll(int timeoutMs = 10'000);
};

} // namespace login
