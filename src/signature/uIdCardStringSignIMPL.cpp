/*
 * Turns the identity-card service's JSON answer into a signature, or into a user-facing
 * platform::UserError. TIDCardOperation posts {"data": text} through TIdCardPostRequestManager and
 * hands the answer body to IdCardSignatureFromAnswer. That function parses the body, reads the
 * "error" status through statusOf, maps any status other than success to a text through
 * StatusTexts, and returns the "sig" member. Network failures are raised by the request manager
 * before any parsing happens.
 */
#include "signature/uIdCardStringSignIMPL.h"

#include "platform/user_error.h"
#include "signature/uIdCardPostRequestManager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <array>
#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace signature {

namespace {

// A status, or a range of statuses, and the text the user reads for it. The no-break
// spaces are the service's own: they keep "300 с" and "signedData CMS" on one line.
struct StatusText
{
    // Both bounds are inclusive; a row whose first equals its last covers a single status.
    int first;
    int last;
    const char16_t *text;
};

// Rows are scanned in order and the first range holding the status wins. For example, 920 falls in
// {919, 926} and gives "Не удалось загрузить CRL".
constexpr std::array StatusTexts = std::to_array<StatusText>({
    {1, 1, u"Нет карты"},
    {100, 100, u"Не удалось инициализировать TLS-соединение"},
    {201, 201, u"Ошибка получения структуры EVP_MD"},
    {202, 202, u"Ошибка инициализации ctx контекста дайджеста"},
    {203, 203, u"Ошибка хеширования cnt байтов данных в d в контекст дайджеста ctx"},
    {204, 204, u"Ошибка получения значения дайджеста из ctx и помещения его в md"},
    {205, 205, u"Ошибка установки ctx контекста проверки для использования дайджеста с именем «mdname» и открытым ключом «pkey»"},
    {206, 206, u"Ошибка хеширования cnt байт данных в d в контекст проверки ctx"},
    {207, 207, u"Не удалось собрать сведения о СОК"},
    {208, 208, u"Не удалось собрать сведения о cms-структуре"},
    {209, 209, u"Не удалось создать структуру X509_STORE"},
    {210, 210, u"Не удалось добавить СОК в структуру X509_STORE"},
    {211, 211, u"Не удалось добавить CRL в структуру X509_STORE"},
    {212, 213, u"Не удалось установить значение по умолчанию для соответствующих значений, используемых при проверке цепочки СОК"},
    {214, 214, u"Не удалось вернуть указатель на указатель ASN1_OCTET_STRING, содержащий встроенный контент"},
    {215, 215, u"Не удалось проверить cms-структуру"},
    {216, 216, u"Не удалось проверить СОК"},
    {217, 217, u"Не удалось вернуть все структуры CMS_SignerInfo, связанные со\u00A0структурой signedData\u00A0CMS"},
    {218, 218, u"Не удалось получить структуру CMS_SignerInfo"},
    {219, 219, u"Не удалось извлечь ЭЦП, связанную с si, в указателе на структуру ASN1_OCTET_STRING"},
    {801, 801, u"Не получена команда на инициализацию"},
    {802, 802, u"Пароль заблокирован навсегда"},
    {803, 803, u"Не удалось отправить защищенную команду на терминал"},
    {804, 804, u"Отменен ввод пароля"},
    {805, 805, u"Пароль заблокирован"},
    {806, 806, u"Отменен выбор СОК"},
    {807, 807, u"Ошибка получения длины закодированной структуры szOID_RSA_signingTime"},
    {808, 808, u"Ошибка получения закодированной структуры szOID_RSA_signingTime"},
    {809, 809, u"Ошибка получения OID алгоритма хэширования"},
    {900, 900, u"Не совпали данные ЭЦП и Scope_ПС"},
    {901, 901, u"Нет базовой ЭЦП в cms-структуре"},
    {902, 902, u"Не удалось проверить ЭЦП"},
    {903, 903, u"ЭЦП вычислена позже, чем 300\u00A0с"},
    {904, 904, u"Нет подписанных данных"},
    {905, 905, u"Формат ЭЦП некорректен"},
    {906, 906, u"Не удалось проверить ЭЦП"},
    {907, 907, u"Не удалось проверить базовую ЭЦП"},
    {908, 909, u"Не удалось прочитать данные с идентификационной карты (КТА)"},
    {910, 910, u"Не удалось инициализировать протокол Bauth"},
    {911, 911, u"Не удалось проверить СОК терминала"},
    {912, 912, u"Не удалось отправить первое сообщение протокола Bauth"},
    {913, 913, u"Не удалось отправить третье сообщение протокола Bauth"},
    {914, 914, u"Ошибка одного из шагов терминала"},
    {915, 915, u"Не удалось отправить защищенную команду на идентификационную карту (КТА)"},
    {916, 916, u"Не удалось инициализировать engine"},
    {917, 917, u"Не удалось прочитать данные с идентификационной карты (КТА)"},
    {918, 918, u"Отменено подтверждение списка запрашиваемых разрешений"},
    {919, 926, u"Не удалось загрузить CRL"},
    {927, 927, u"Отменено подтверждение отсутствия роли в СОК"},
    {928, 929, u"Не удалось загрузить открытый ключ"},
    {930, 930, u"Не удалось создать"},
    {931, 931, u"Некорректный пароль"},
    {932, 932, u"Не удалось загрузить ключи с usb-токена"},
    {933, 933, u"Не удалось получить сертификат из cms-структуры"},
    {934, 934, u"Не удалось выработать ЭЦП"},
    {935, 935, u"Не удалось загрузить СОК"},
    {936, 936, u"Не удалось подписать хэш-значение"},
    {937, 937, u"Не удалось инициализировать engine"},
    {938, 938, u"Не удалось прочитать СОК терминала eSign с идентификационной карты (КТА)"},
    {939, 939, u"Не удалось собрать сведения о cms-структуре"},
    {940, 943, u"Не удалось найти роль в СОК"},
    {944, 944, u"Не удалось получить СОК при шифровании"},
    {945, 945, u"Не удалось расшифровать данные"},
    {946, 947, u"Не удалось расшифровать данные через криптопровайдер"},
    {948, 948, u"Не удалось расшифровать данные через КТА"},
    {949, 949, u"Не удалось получить СОК с идентификационной карты (КТА)"},
    {950, 950, u"Не удалось законвертировать данные"},
    {951, 951, u"Не удалось получить список подключенных универсальных считывателей КТА СУ-1"},
    {952, 952, u"Не удалось найти подключенный универсальный считыватель КТА СУ-1"},
    {953, 953, u"Идентификационная карта (КТА) не подключена"},
    {954, 954, u"Универсальный считыватель КТА СУ-1"},
    {955, 955, u"Ошибка проверки открытого ключа"},
    {956, 956, u"Не удалось установить тип профиля сообщения, используемый в ЭЦП"},
    {957, 957, u"Не удалось подписать открытый ключ"},
    {958, 958, u"Не удалось получить CTX"},
    {959, 959, u"Не удалось инициализировать CTX контекста алгоритма открытого ключа для ЭЦП"},
    {960, 960, u"Не удалось получить MD"},
    {961, 961, u"Не удалось установить контекст"},
    {962, 962, u"Не удалось подписать данные CTX и поместить ЭЦП в sig"},
    {963, 963, u"Не удалось хэшировать байт данных в контекст ЭЦП"},
    {25538, 25538, u"Неверный PIN 1"},
    {-1, -1, u"Неверный PIN 2"},
});

// Long enough to recognise the value, short enough for a message box.
constexpr qsizetype ShownValueLength = 40;

// The same text serves an answer that cannot be parsed and a success answer without a signature.
QString noSignatureText()
{
    return u"Не удалось получить выработанную подпись"_s;
}

// The text is taken by value so it can be cut. A 45-character value is shown as its first 40
// characters followed by "…".
[[noreturn]] void notAnInteger(QString text)
{
    if (text.size() > ShownValueLength)
        text = text.left(ShownValueLength) + u'…';
    throw platform::UserError(u"«%1» не является допустимым целым числом"_s.arg(text));
}

// The service writes its status as a number or as a numeric string; null and a missing
// member both mean it gave none.
int statusOf(const QJsonObject &answer)
{
    // value() yields Undefined for an absent member, which the first case treats like null.
    const QJsonValue value = answer.value(u"error"_s);
    switch (value.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
        return kIdCardStatusMissing;
    case QJsonValue::String: {
        bool ok = false;
        // toInt fails on non-digits and on values outside int, so "804" gives 804 but "abc"
        // raises.
        const int status = value.toString().toInt(&ok);
        if (!ok)
            notAnInteger(value.toString());
        return status;
    }
    case QJsonValue::Double: {
        // JSON numbers arrive as doubles. 804.0 is accepted; 804.5 and 3e9 are rejected. The
        // rejected value is shown with 17 significant digits so its exact value is visible.
        const double number = value.toDouble();
        if (std::trunc(number) != number || number < std::numeric_limits<int>::min()
            || number > std::numeric_limits<int>::max())
            notAnInteger(QString::number(number, 'g', 17));
        return int(number);
    }
    // Booleans, arrays and objects are never a status; their JSON text is shown instead. The cases
    // do not fall through, because notAnInteger never returns.
    case QJsonValue::Bool:
        notAnInteger(value.toBool() ? u"true"_s : u"false"_s);
    case QJsonValue::Array:
        notAnInteger(QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)));
    case QJsonValue::Object:
        notAnInteger(QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)));
    }
    // Reached only for a value type that the switch does not list.
    notAnInteger(QString());
}

} // namespace

QString IdCardStatusText(int status)
{
    for (const StatusText &row : StatusTexts) {
        if (status >= row.first && status <= row.last)
            return QString::fromUtf16(row.text);
    }
    // A status in no row, such as 5, gives "Неизвестная ошибка, код 5".
    return u"Неизвестная ошибка, код "_s + QString::number(status);
}

QString IdCardSignatureFromAnswer(const QString &answer)
{
    QJsonParseError parseError;
    // An empty answer, which is what a failing HTTP status leaves, does not parse and so gives
    // noSignatureText. A JSON array is rejected the same way.
    const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw platform::UserError(noSignatureText());
    const QJsonObject object = document.object();

    // A missing status becomes kIdCardStatusMissing. It is not success and appears in no row, so
    // the user reads "Неизвестная ошибка, код -99".
    const int status = statusOf(object);
    if (status != kIdCardStatusSuccess)
        throw platform::UserError(IdCardStatusText(status));
    // "Success" with an empty or absent signature is still no signature: passing it on
    // would only have the server refuse "424!!!" with a less helpful word.
    const QString signature = object.value(u"sig"_s).toString();
    if (signature.isEmpty())
        throw platform::UserError(noSignatureText());
    return signature;
}

TIDCardOperation::TIDCardOperation(QString aIdCardReaderUrl)
    : fIdCardReaderUrl(std::move(aIdCardReaderUrl))
{
}

void TIDCardOperation::SignStringIdCard(const QString &aData, QString &aSignature)
{
    QString answer;
    {
        // Each call uses a fresh manager with the default timeout. The block ends the manager's
        // life before the answer is parsed.
        TIdCardPostRequestManager manager(fIdCardReaderUrl);
        // The "data:" prefix makes the body {"data": aData}. Everything after the first colon is
        // the value, so colons inside aData are kept.
        manager.SendRequestAndReceiveResponse(u"data:"_s + aData, answer);
    }
    aSignature = IdCardSignatureFromAnswer(answer);
}

} // namespace signature
