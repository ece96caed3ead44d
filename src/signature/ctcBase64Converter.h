#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace signature {

// Base64 as the crypto service's messages carry it: the standard alphabet with "=" padding
// and no line breaks. Each call returns false with a text for the user instead of raising.
class TBase64Converter
{
public:
    static bool EncodePointerToBase64(const void *Input, std::uint32_t dwLength, QString &AOutput,
                                      QString &AErrorMessage);
    // The whole stream; an empty one fails ("Ошибка при считывании потока").
    static bool EncodeMemoryStreamToBase64(const QByteArray &InputMemoryStream, QString &AOutput,
                                           QString &AErrorMessage);
    static bool EncodeFileToBase64(const QString &strInPathToFie, QString &AOutput, QString &AErrorMessage);
    // Line breaks and blanks between the groups are passed over; any other character that
    // is not base64 fails the decoding rather than being dropped silently.
    static bool DecodeMemoryStreamFromBase64(const QByteArray &InputMemoryStream, QByteArray &OutputMemoryStream,
                                             QString &AErrorMessage);
};

} // namespace signature
