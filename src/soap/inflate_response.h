#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace soap {

// The most an inflated response may grow to; a small hostile body must not be able to
// make the client allocate without bound.
inline constexpr qint64 DefaultInflateLimit = qint64(256) * 1024 * 1024;

// Inflates a whole zlib stream (RFC 1950). An empty input gives an empty output. Throws
// platform::UserError with zlib's own message for a damaged stream, for one that ends
// early, and when the output would pass `limit` bytes.
QByteArray inflateZlib(QByteArrayView compressed, qint64 limit = DefaultInflateLimit);

// Compresses into a whole zlib stream at the best compression: what the servers send.
// Throws platform::UserError when zlib fails.
QByteArray deflateZlib(QByteArrayView plain);

// The servers may answer any call with a bare zlib stream instead of XML. An XML body is
// left untouched, byte for byte; anything else is inflated in place.
void InflateResponse(QByteArray &response, qint64 limit = DefaultInflateLimit);

// True for a body that is XML text rather than a compressed stream.
bool isXmlBody(QByteArrayView body);

} // namespace soap
