#pragma once

#include "support/scripted_http_server.h"

namespace testsupport {

// Makes a scripted server act as an HTTP proxy in front of a server on 127.0.0.1:`port`:
// each request the client sends to the proxy (its target an absolute URL) is passed on
// there and the answer handed back as it came. The recorded requests then show what went
// through the proxy.
RequestHandler forwardTo(quint16 port);

} // namespace testsupport
