#pragma once

#include "support/scripted_http_server.h"

namespace testsupport {

// Makes a scripted server act as an HTTP proxy in front of a server on 127.0.0.1:`port`:
// each request the client sends to the proxy (its target an absolute URL) is passed on
// there and the answer handed back as it came. The recorded requests then show what went
// through the proxy.
RequestHandler forwardTo(quint16 port);

// A proxy that asks for Basic authentication: a request whose Proxy-Authorization carries
// exactly user ":" password in UTF-8 goes on to `next`; any other (none, other credentials,
// the same ones in another encoding) is answered 407 with a Basic challenge and goes no
// further.
RequestHandler requireProxyCredentials(const QString &user, const QString &password, RequestHandler next);

} // namespace testsupport
