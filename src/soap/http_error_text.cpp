#include "soap/http_error_text.h"

using namespace Qt::Literals::StringLiterals;

namespace soap {

namespace {

// The transport reports these connection failures in the network library's English words.
const QString CannotConnect = u"a connection with the server could not be established"_s;
const QString ConnectionReset = u"the connection with the server was reset"_s;

QString statusText(int status, HttpErrorVariant variant)
{
    const bool update = variant == HttpErrorVariant::Update;
    switch (status) {
    case 400:
        return update ? u"Некорректный запрос"_s : u"Плохой запрос"_s;
    case 401:
        return u"Не авторизован"_s;
    case 403:
        return u"Запрещено"_s;
    case 404:
        return u"Ресурс не найден"_s;
    case 407:
        return u"Необходима авторизация прокси"_s;
    case 408:
        return u"Время ожидания истекло"_s;
    case 500:
        return u"Внутренняя ошибка сервера"_s;
    case 502:
        return update ? u"Некорректный шлюз"_s : u"Плохой шлюз"_s;
    case 503:
        return u"Сервис недоступен"_s;
    default:
        return {};
    }
}

} // namespace

QString HttpErrorText(int status, const QString &transportMessage, HttpErrorVariant variant)
{
    const QString known = statusText(status, variant);
    if (!known.isEmpty())
        return known;
    const QString lower = transportMessage.toLower();
    if (lower.contains(CannotConnect))
        return u"Невозможно установить соединение с сервером"_s;
    if (variant == HttpErrorVariant::Discovery && lower.contains(ConnectionReset))
        return u"Соединение с сервером было сброшено"_s;
    return transportMessage;
}

} // namespace soap
