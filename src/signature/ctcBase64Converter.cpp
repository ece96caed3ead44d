/*
 * Converts bytes from memory, a raw pointer or a file into base64 text, and decodes base64 back
 * into bytes. Each public method runs its work through guarded. guarded clears the error text
 * first and turns an allocation failure or a standard exception into a "Тип ошибки <class>:
 * <message>" text. A caller therefore sees only a false result and the text, and on success the
 * text stays empty.
 */
#include "signature/ctcBase64Converter.h"

#include <QFile>
#include <QFileInfo>

#include <exception>
#include <new>

using namespace Qt::Literals::StringLiterals;

namespace signature {

namespace {

// "Тип ошибки <class>: <message>", the form every failure of the converter takes.
QString failureText(const QString &className, const QString &message)
{
    return u"Тип ошибки "_s + className + u": "_s + message;
}

template<typename Step>
bool guarded(QString &errorMessage, Step step)
{
    // Cleared before the step so that a success leaves no stale text from an earlier call.
    errorMessage.clear();
    try {
        return step();
    } catch (const std::bad_alloc &) {
        errorMessage = failureText(u"EOutOfMemory"_s, u"Недостаточно памяти"_s);
    } catch (const std::exception &error) {
        errorMessage = failureText(u"Exception"_s, QString::fromUtf8(error.what()));
    }
    return false;
}

// Base64 output is pure ASCII, so Latin-1 reads it unchanged: the bytes "ABC" become "QUJD".
QString toBase64Text(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

bool TBase64Converter::EncodePointerToBase64(const void *Input, std::uint32_t dwLength, QString &AOutput,
                                             QString &AErrorMessage)
{
    return guarded(AErrorMessage, [&] {
        // A null pointer is refused only with a non-zero length; null with length 0 encodes to an
        // empty text.
        if (!Input && dwLength != 0) {
            AErrorMessage = failureText(u"EAccessViolation"_s, u"Нет данных для кодирования"_s);
            return false;
        }
        // fromRawData wraps Input without copying, which holds here because the wrapper lives only
        // within this statement.
        AOutput = toBase64Text(QByteArray::fromRawData(static_cast<const char *>(Input), qsizetype(dwLength)));
        return true;
    });
}

bool TBase64Converter::EncodeMemoryStreamToBase64(const QByteArray &InputMemoryStream, QString &AOutput,
                                                  QString &AErrorMessage)
{
    return guarded(AErrorMessage, [&] {
        if (InputMemoryStream.isEmpty()) {
            AErrorMessage = u"Ошибка при считывании потока"_s;
            return false;
        }
        AOutput = toBase64Text(InputMemoryStream);
        return true;
    });
}

bool TBase64Converter::EncodeFileToBase64(const QString &strInPathToFie, QString &AOutput, QString &AErrorMessage)
{
    return guarded(AErrorMessage, [&] {
        // A missing path or a directory fails here with "Файл <path> не найден" before any open is
        // tried.
        if (!QFileInfo(strInPathToFie).isFile()) {
            AErrorMessage = u"Файл "_s + strInPathToFie + u" не найден"_s;
            return false;
        }
        QFile file(strInPathToFie);
        if (!file.open(QIODevice::ReadOnly)) {
            AErrorMessage = failureText(u"EFOpenError"_s, file.errorString());
            return false;
        }
        AOutput = toBase64Text(file.readAll());
        return true;
    });
}

bool TBase64Converter::DecodeMemoryStreamFromBase64(const QByteArray &InputMemoryStream, QByteArray &OutputMemoryStream,
                                                    QString &AErrorMessage)
{
    return guarded(AErrorMessage, [&] {
        QByteArray compact;
        compact.reserve(InputMemoryStream.size());
        // Drops CR, LF, space and tab so that wrapped input decodes: "QUJD\r\nRA==" becomes
        // "QUJDRA==", which decodes to "ABCD".
        for (char c : InputMemoryStream) {
            if (c != '\r' && c != '\n' && c != ' ' && c != '\t')
                compact.append(c);
        }
        auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            AErrorMessage = failureText(u"EEncodingError"_s, u"Недопустимые символы в данных base64"_s);
            return false;
        }
        OutputMemoryStream = std::move(*decoded);
        return true;
    });
}

} // namespace signature
