/*
 * Turns numeric error codes of cryptographic and smart-card calls into Russian descriptions and
 * symbolic names, and turns certificate-chain status bits and CRL reason codes into readable text.
 * Codes are looked up by binary search in a catalogue sorted by code, which is checked at compile
 * time; a code not listed falls back to the operating system's own message. A per-thread
 * last-error slot joins a failed call to its report: SetLastCryptoError stores the code, and
 * CheckCryptoCall(false) then reads it and throws ECryptoError with text, code and name. Status
 * texts list the text of each known bit that is set, in table order, with a fallback to the raw
 * number.
 */
#include "signature/Wcrypt2Errors.h"

#include <algorithm>
#include <iterator>
#include <system_error>

using namespace Qt::Literals::StringLiterals;

namespace signature {

namespace {

using CatalogueRow = CryptoErrorEntry;

// Rows must stay in ascending code order with no code twice, since findRow binary-searches them;
// the checks below stop the build otherwise. Each row's name is read as Latin-1 and its
// description as UTF-8, so they must keep to those encodings.
constexpr CatalogueRow kCatalogue[] = {
    {codes::NTE_BAD_UID, "NTE_BAD_UID",
     "Неверный идентификатор."},
    {codes::NTE_BAD_HASH, "NTE_BAD_HASH",
     "Неверный хэш."},
    {codes::NTE_BAD_KEY, "NTE_BAD_KEY",
     "Неверный ключ."},
    {codes::NTE_BAD_LEN, "NTE_BAD_LEN",
     "Неверная длинна."},
    {codes::NTE_BAD_DATA, "NTE_BAD_DATA",
     "Неверные данные."},
    {codes::NTE_BAD_SIGNATURE, "NTE_BAD_SIGNATURE",
     "Подпись не верна."},
    {codes::NTE_BAD_VER, "NTE_BAD_VER",
     "Неверная версия поставщика."},
    {codes::NTE_BAD_ALGID, "NTE_BAD_ALGID",
     "Указан неверный алгоритм."},
    {codes::NTE_BAD_FLAGS, "NTE_BAD_FLAGS",
     "Указаны неверные флаги."},
    {codes::NTE_BAD_TYPE, "NTE_BAD_TYPE",
     "Указан неверный тип."},
    {codes::NTE_BAD_KEY_STATE, "NTE_BAD_KEY_STATE",
     "Ключ недопустим для использования в указанном состоянии."},
    {codes::NTE_BAD_HASH_STATE, "NTE_BAD_HASH_STATE",
     "Хэш недопустим для использования в указанном состоянии."},
    {codes::NTE_NO_KEY, "NTE_NO_KEY",
     "Ключ не существует."},
    {codes::NTE_NO_MEMORY, "NTE_NO_MEMORY",
     "Недостаточно памяти для выполнения операции."},
    {codes::NTE_EXISTS, "NTE_EXISTS",
     "Объект уже существует."},
    {codes::NTE_PERM, "NTE_PERM",
     "Доступ запрещен."},
    {codes::NTE_NOT_FOUND, "NTE_NOT_FOUND",
     "Объект не найден."},
    {codes::NTE_DOUBLE_ENCRYPT, "NTE_DOUBLE_ENCRYPT",
     "Данные уже зашифрованы."},
    {codes::NTE_BAD_PROVIDER, "NTE_BAD_PROVIDER",
     "Указан неверный поставщик."},
    {codes::NTE_BAD_PROV_TYPE, "NTE_BAD_PROV_TYPE",
     "Указан неверный тип поставщика."},
    {codes::NTE_BAD_PUBLIC_KEY, "NTE_BAD_PUBLIC_KEY",
     "Открытый ключ поставщика неверен."},
    {codes::NTE_BAD_KEYSET, "NTE_BAD_KEYSET",
     "Ключевой набор не существует"},
    {codes::NTE_PROV_TYPE_NOT_DEF, "NTE_PROV_TYPE_NOT_DEF",
     "Тип поставщика не определен."},
    {codes::NTE_PROV_TYPE_ENTRY_BAD, "NTE_PROV_TYPE_ENTRY_BAD",
     "Зарегистрированный тип поставщика неверен."},
    {codes::NTE_KEYSET_NOT_DEF, "NTE_KEYSET_NOT_DEF",
     "ключевой набор не определен."},
    {codes::NTE_KEYSET_ENTRY_BAD, "NTE_KEYSET_ENTRY_BAD",
     "Зарегистрированный ключевой набор неверен."},
    {codes::NTE_PROV_TYPE_NO_MATCH, "NTE_PROV_TYPE_NO_MATCH",
     "Тип поставщика не соответствует зарегистрированному значению."},
    {codes::NTE_SIGNATURE_FILE_BAD, "NTE_SIGNATURE_FILE_BAD",
     "Файл цифровой подписи поставщика поврежден."},
    {codes::NTE_PROVIDER_DLL_FAIL, "NTE_PROVIDER_DLL_FAIL",
     "Не удалось загрузить или инициализировать библиотеку поставщика."},
    {codes::NTE_PROV_DLL_NOT_FOUND, "NTE_PROV_DLL_NOT_FOUND",
     "Библиотека поставщика не найдена."},
    {codes::NTE_BAD_KEYSET_PARAM, "NTE_BAD_KEYSET_PARAM",
     "Параметр ключевого набора неверен."},
    {codes::NTE_FAIL, "NTE_FAIL",
     "Внутренняя ошибка."},
    {codes::NTE_SYS_ERR, "NTE_SYS_ERR",
     "Произошла базовая системная ошибка."},
    {codes::CRYPT_E_MSG_ERROR, "CRYPT_E_MSG_ERROR",
     "Ошибка при выполнении криптографической операции над сообщением."},
    {codes::CRYPT_E_UNKNOWN_ALGO, "CRYPT_E_UNKNOWN_ALGO",
     "Неизвестный криптографический алгоритм."},
    {codes::CRYPT_E_OID_FORMAT, "CRYPT_E_OID_FORMAT",
     "Идентификатор объекта имеет неверный формат."},
    {codes::CRYPT_E_INVALID_MSG_TYPE, "CRYPT_E_INVALID_MSG_TYPE",
     "Неверный тип криптографического сообщения."},
    {codes::CRYPT_E_UNEXPECTED_ENCODING, "CRYPT_E_UNEXPECTED_ENCODING",
     "Неожиданная кодировка криптографического сообщения."},
    {codes::CRYPT_E_AUTH_ATTR_MISSING, "CRYPT_E_AUTH_ATTR_MISSING",
     "Криптографическое сообщение не содержит ожидаемого проверяемого атрибута."},
    {codes::CRYPT_E_HASH_VALUE, "CRYPT_E_HASH_VALUE",
     "Некоректное значение хэша."},
    {codes::CRYPT_E_INVALID_INDEX, "CRYPT_E_INVALID_INDEX",
     "Индекс имеет неверное значение."},
    {codes::CRYPT_E_ALREADY_DECRYPTED, "CRYPT_E_ALREADY_DECRYPTED",
     "Содержимое криптографического сообщения уже расшифровано."},
    {codes::CRYPT_E_NOT_DECRYPTED, "CRYPT_E_NOT_DECRYPTED",
     "Содержимое криптографического сообщения еще не расшифровано."},
    {codes::CRYPT_E_RECIPIENT_NOT_FOUND, "CRYPT_E_RECIPIENT_NOT_FOUND",
     "Зашифрованное сообщение не содержит указанного получателя."},
    {codes::CRYPT_E_CONTROL_TYPE, "CRYPT_E_CONTROL_TYPE",
     "Неверный тип управления."},
    {codes::CRYPT_E_ISSUER_SERIALNUMBER, "CRYPT_E_ISSUER_SERIALNUMBER",
     "Неверный издатель или серийный номер."},
    {codes::CRYPT_E_SIGNER_NOT_FOUND, "CRYPT_E_SIGNER_NOT_FOUND",
     "Подписчик не найден."},
    {codes::CRYPT_E_ATTRIBUTES_MISSING, "CRYPT_E_ATTRIBUTES_MISSING",
     "Криптографическое сообщение не содержит всех запрошенных атрибутов."},
    {codes::CRYPT_E_STREAM_MSG_NOT_READY, "CRYPT_E_STREAM_MSG_NOT_READY",
     "Потоковое криптографическое сообщение еще не готово вернуть данные."},
    {codes::CRYPT_E_STREAM_INSUFFICIENT_DATA, "CRYPT_E_STREAM_INSUFFICIENT_DATA",
     "Потоковому криптографическому сообщению требуется больше данных для завершения операции декодирования."},
    {codes::CRYPT_E_BAD_LEN, "CRYPT_E_BAD_LEN",
     "Длина, указанная для выходных данных, недостаточна."},
    {codes::CRYPT_E_BAD_ENCODE, "CRYPT_E_BAD_ENCODE",
     "Ошибка при кодировании или декодировании."},
    {codes::CRYPT_E_FILE_ERROR, "CRYPT_E_FILE_ERROR",
     "Ошибка при чтении или записи файла."},
    {codes::CRYPT_E_NOT_FOUND, "CRYPT_E_NOT_FOUND",
     "Объект или свойство не найдено."},
    {codes::CRYPT_E_EXISTS, "CRYPT_E_EXISTS",
     "Объект или свойство уже существует."},
    {codes::CRYPT_E_NO_PROVIDER, "CRYPT_E_NO_PROVIDER",
     "Не указан поставщик и не удалось найти поставщика по умолчанию."},
    {codes::CRYPT_E_SELF_SIGNED, "CRYPT_E_SELF_SIGNED",
     "Выбранный сертификат является самоподписанным."},
    {codes::CRYPT_E_DELETED_PREV, "CRYPT_E_DELETED_PREV",
     "Предыдущий сертификат или список отзыва уже был удален."},
    {codes::CRYPT_E_NO_MATCH, "CRYPT_E_NO_MATCH",
     "Нет совпадений при поиске обьекта."},
    {codes::CRYPT_E_UNEXPECTED_MSG_TYPE, "CRYPT_E_UNEXPECTED_MSG_TYPE",
     "Тип криптографического сообщения, проверяемого на подпись, не подходит для этой операции."},
    {codes::CRYPT_E_NO_KEY_PROPERTY, "CRYPT_E_NO_KEY_PROPERTY",
     "У сертификата нет свойства, ссылающегося на закрытый ключ."},
    {codes::CRYPT_E_NO_DECRYPT_CERT, "CRYPT_E_NO_DECRYPT_CERT",
     "Не найден сертификат с закрытым ключом для расшифровки."},
    {codes::CRYPT_E_BAD_MSG, "CRYPT_E_BAD_MSG",
     "Объект не является криптографическим сообщением, или сообщение неверно закодировано."},
    {codes::CRYPT_E_NO_SIGNER, "CRYPT_E_NO_SIGNER",
     "Подписанное криптографическое сообщение не содержит подписчика с указанным индексом."},
    {codes::CRYPT_E_PENDING_CLOSE, "CRYPT_E_PENDING_CLOSE",
     "Окончательное закрытие отложено до освобождения дополнительных ссылок."},
    {codes::CRYPT_E_REVOKED, "CRYPT_E_REVOKED",
     "Сертификат или подпись была отозвана"},
    {codes::CRYPT_E_NO_REVOCATION_DLL, "CRYPT_E_NO_REVOCATION_DLL",
     "Не найдена библиотека или функция для проверки отзыва."},
    {codes::CRYPT_E_NO_REVOCATION_CHECK, "CRYPT_E_NO_REVOCATION_CHECK",
     "Вызываемая функция не может проверить отзыв для этого сертификата."},
    {codes::CRYPT_E_REVOCATION_OFFLINE, "CRYPT_E_REVOCATION_OFFLINE",
     "По причине недоступности сервера отзыва вызываемая функция не может завершить проверку отзыва."},
    {codes::CRYPT_E_NOT_IN_REVOCATION_DATABASE, "CRYPT_E_NOT_IN_REVOCATION_DATABASE",
     "Сертификат или подпись отсутствует в базе данных сервера отзыва."},
    {codes::CRYPT_E_INVALID_NUMERIC_STRING, "CRYPT_E_INVALID_NUMERIC_STRING",
     "Строка содержит нецифровой символ."},
    {codes::CRYPT_E_INVALID_PRINTABLE_STRING, "CRYPT_E_INVALID_PRINTABLE_STRING",
     "Строка содержит непечатаемый символ."},
    {codes::CRYPT_E_INVALID_IA5_STRING, "CRYPT_E_INVALID_IA5_STRING",
     "Строка содержит символ, не входящий в 7-битный набор ASCII."},
    {codes::CRYPT_E_INVALID_X500_STRING, "CRYPT_E_INVALID_X500_STRING",
     "Строка содержит неверный ключ, идентификатор объекта, пробел или кавычку имени X.500."},
    {codes::CRYPT_E_NOT_CHAR_STRING, "CRYPT_E_NOT_CHAR_STRING",
     "Тип значения не является строкой."},
    {codes::CRYPT_E_FILERESIZED, "CRYPT_E_FILERESIZED",
     "Размер файла Put был изменен для согласования кодировки подписанных данных."},
    {codes::CRYPT_E_SECURITY_SETTINGS, "CRYPT_E_SECURITY_SETTINGS",
     "Криптографическая операция не выполнена из-за локальных настроек безопасности."},
    {codes::CRYPT_E_NO_VERIFY_USAGE_DLL, "CRYPT_E_NO_VERIFY_USAGE_DLL",
     "Не найдена библиотека или функция для проверки использования."},
    {codes::CRYPT_E_NO_VERIFY_USAGE_CHECK, "CRYPT_E_NO_VERIFY_USAGE_CHECK",
     "Вызываемая функция не может проверить использование объекта."},
    {codes::CRYPT_E_VERIFY_USAGE_OFFLINE, "CRYPT_E_VERIFY_USAGE_OFFLINE",
     "Функция проверки использования не может выполнить проверку, так как сервер недоступен."},
    {codes::CRYPT_E_NOT_IN_CTL, "CRYPT_E_NOT_IN_CTL",
     "Сертификат не найден в списке доверия сертификатов."},
    {codes::CRYPT_E_NO_TRUSTED_SIGNER, "CRYPT_E_NO_TRUSTED_SIGNER",
     "Не найден доверенный подписчик списка доверия сертификатов."},
    {codes::CRYPT_E_OSS_ERROR, "CRYPT_E_OSS_ERROR",
     "OSS Certificate encode/decode error code base. See asn1code.h."},
    {codes::SCARD_F_INTERNAL_ERROR, "SCARD_F_INTERNAL_ERROR",
     "Обнаружен внутренний сбой проверки согласованности."},
    {codes::SCARD_E_CANCELLED, "SCARD_E_CANCELLED",
     "Действие отменено запросом SCardCancel."},
    {codes::SCARD_E_INVALID_HANDLE, "SCARD_E_INVALID_HANDLE",
     "Указан неверный дескриптор."},
    {codes::SCARD_E_INVALID_PARAMETER, "SCARD_E_INVALID_PARAMETER",
     "Один или несколько параметров имеют неверное значение."},
    {codes::SCARD_E_INVALID_TARGET, "SCARD_E_INVALID_TARGET",
     "Данные запуска в реестре неверны."},
    {codes::SCARD_E_NO_MEMORY, "SCARD_E_NO_MEMORY",
     "Недостаточно памяти для выполнения команды."},
    {codes::SCARD_F_WAITED_TOO_LONG, "SCARD_F_WAITED_TOO_LONG",
     "Истекло время ожидания внутреннего согласования."},
    {codes::SCARD_E_INSUFFICIENT_BUFFER, "SCARD_E_INSUFFICIENT_BUFFER",
     "Буфер для полученных данных слишком мал."},
    {codes::SCARD_E_UNKNOWN_READER, "SCARD_E_UNKNOWN_READER",
     "Указанное имя считывателя неизвестно."},
    {codes::SCARD_E_TIMEOUT, "SCARD_E_TIMEOUT",
     "Истекло время ожидания, заданное пользователем."},
    {codes::SCARD_E_SHARING_VIOLATION, "SCARD_E_SHARING_VIOLATION",
     "Смарт-карта недоступна, так как используется другими подключениями."},
    {codes::SCARD_E_NO_SMARTCARD, "SCARD_E_NO_SMARTCARD",
     "Для выполнения операции требуется наличие в считывателе смарт-карты"},
    {codes::SCARD_E_UNKNOWN_CARD, "SCARD_E_UNKNOWN_CARD",
     "Указанное имя смарт-карты неизвестно."},
    {codes::SCARD_E_CANT_DISPOSE, "SCARD_E_CANT_DISPOSE",
     "Система не смогла выполнить указанное действие над смарт-картой."},
    {codes::SCARD_E_PROTO_MISMATCH, "SCARD_E_PROTO_MISMATCH",
     "Запрошенные протоколы несовместимы с протоколом, используемым смарт-картой."},
    {codes::SCARD_E_NOT_READY, "SCARD_E_NOT_READY",
     "Считыватель или смарт-карта не готовы принимать команды."},
    {codes::SCARD_E_INVALID_VALUE, "SCARD_E_INVALID_VALUE",
     "Один или несколько переданных параметров имеют неверное значение."},
    {codes::SCARD_E_SYSTEM_CANCELLED, "SCARD_E_SYSTEM_CANCELLED",
     "Действие отменено системой, вероятно, при завершении сеанса или работы."},
    {codes::SCARD_F_COMM_ERROR, "SCARD_F_COMM_ERROR",
     "Обнаружена внутренняя ошибка связи."},
    {codes::SCARD_F_UNKNOWN_ERROR, "SCARD_F_UNKNOWN_ERROR",
     "Обнаружена внутренняя ошибка по неизвестной причине."},
    {codes::SCARD_E_INVALID_ATR, "SCARD_E_INVALID_ATR",
     "Строка ATR, полученная из реестра, неверна."},
    {codes::SCARD_E_NOT_TRANSACTED, "SCARD_E_NOT_TRANSACTED",
     "Попытка завершить несуществующую транзакцию."},
    {codes::SCARD_E_READER_UNAVAILABLE, "SCARD_E_READER_UNAVAILABLE",
     "Указанный считыватель в данный момент недоступен."},
    {codes::SCARD_P_SHUTDOWN, "SCARD_P_SHUTDOWN",
     "Операция прервана для завершения работы службы смарт-карт."},
    {codes::SCARD_E_PCI_TOO_SMALL, "SCARD_E_PCI_TOO_SMALL",
     "Буфер запроса PCI слишком мал."},
    {codes::SCARD_E_READER_UNSUPPORTED, "SCARD_E_READER_UNSUPPORTED",
     "Драйвер считывателя не отвечает минимальным требованиям."},
    {codes::SCARD_E_DUPLICATE_READER, "SCARD_E_DUPLICATE_READER",
     "Драйвер считывателя не создал уникальное имя считывателя."},
    {codes::SCARD_E_CARD_UNSUPPORTED, "SCARD_E_CARD_UNSUPPORTED",
     "Смарт-карта не отвечает минимальным требованиям."},
    {codes::SCARD_E_NO_SERVICE, "SCARD_E_NO_SERVICE",
     "Служба смарт-карт не запущена."},
    {codes::SCARD_E_SERVICE_STOPPED, "SCARD_E_SERVICE_STOPPED",
     "Служба смарт-карт была остановлена."},
    {codes::SCARD_E_UNEXPECTED, "SCARD_E_UNEXPECTED",
     "Произошла непредвиденная ошибка смарт-карты."},
    {codes::SCARD_E_ICC_INSTALLATION, "SCARD_E_ICC_INSTALLATION",
     "Не найден основной поставщик для смарт-карты."},
    {codes::SCARD_E_ICC_CREATEORDER, "SCARD_E_ICC_CREATEORDER",
     "Запрошенный порядок создания объектов не поддерживается."},
    {codes::SCARD_E_UNSUPPORTED_FEATURE, "SCARD_E_UNSUPPORTED_FEATURE",
     "Смарт-карта не поддерживает запрошенную функцию."},
    {codes::SCARD_E_DIR_NOT_FOUND, "SCARD_E_DIR_NOT_FOUND",
     "Указанный каталог не существует на смарт-карте."},
    {codes::SCARD_E_FILE_NOT_FOUND, "SCARD_E_FILE_NOT_FOUND",
     "Указанный файл не существует на смарт-карте."},
    {codes::SCARD_E_NO_DIR, "SCARD_E_NO_DIR",
     "Указанный путь не является каталогом."},
    {codes::SCARD_E_NO_FILE, "SCARD_E_NO_FILE",
     "Указанный путь не является файлом."},
    {codes::SCARD_E_NO_ACCESS, "SCARD_E_NO_ACCESS",
     "Доступ к файлу запрещен."},
    {codes::SCARD_E_WRITE_TOO_MANY, "SCARD_E_WRITE_TOO_MANY",
     "На смарт-карте не хватает памяти для записи данных."},
    {codes::SCARD_E_BAD_SEEK, "SCARD_E_BAD_SEEK",
     "Ошибка при установке указателя файла смарт-карты."},
    {codes::SCARD_E_INVALID_CHV, "SCARD_E_INVALID_CHV",
     "Указан неверный пароль или PIN-код."},
    {codes::SCARD_E_UNKNOWN_RES_MNG, "SCARD_E_UNKNOWN_RES_MNG",
     "Получен нераспознанный код ошибки от многоуровневого компонента."},
    {codes::SCARD_E_NO_SUCH_CERTIFICATE, "SCARD_E_NO_SUCH_CERTIFICATE",
     "Запрошенный сертификат не существует."},
    {codes::SCARD_E_CERTIFICATE_UNAVAILABLE, "SCARD_E_CERTIFICATE_UNAVAILABLE",
     "Запрошенный сертификат не удалось получить."},
    {codes::SCARD_E_NO_READERS_AVAILABLE, "SCARD_E_NO_READERS_AVAILABLE",
     "Считыватель смарт-карт не найден."},
    {codes::SCARD_E_COMM_DATA_LOST, "SCARD_E_COMM_DATA_LOST",
     "Обнаружена ошибка связи со смарт-картой. Повторите операцию."},
    {codes::SCARD_E_NO_KEY_CONTAINER, "SCARD_E_NO_KEY_CONTAINER",
     "Запрошенный ключевой контейнер не существует на смарт-карте."},
    {codes::SCARD_E_SERVER_TOO_BUSY, "SCARD_E_SERVER_TOO_BUSY",
     "Служба смарт-карт слишком занята для выполнения операции."},
    {codes::SCARD_W_UNSUPPORTED_CARD, "SCARD_W_UNSUPPORTED_CARD",
     "Считыватель не может связаться со смарт-картой из-за конфликта конфигурации ATR."},
    {codes::SCARD_W_UNRESPONSIVE_CARD, "SCARD_W_UNRESPONSIVE_CARD",
     "Смарт-карта не отвечает на сброс."},
    {codes::SCARD_W_UNPOWERED_CARD, "SCARD_W_UNPOWERED_CARD",
     "На смарт-карту не подано питание, дальнейшая связь невозможна."},
    {codes::SCARD_W_RESET_CARD, "SCARD_W_RESET_CARD",
     "Смарт-карта была сброшена, поэтому сведения об общем состоянии недействительны."},
    {codes::SCARD_W_REMOVED_CARD, "SCARD_W_REMOVED_CARD",
     "Смарт-карта была извлечена, дальнейшая связь невозможна."},
    {codes::SCARD_W_SECURITY_VIOLATION, "SCARD_W_SECURITY_VIOLATION",
     "Доступ запрещен из-за нарушения безопасности."},
    {codes::SCARD_W_WRONG_CHV, "SCARD_W_WRONG_CHV",
     "Смарт-карта недоступна - указан неверный PIN-код."},
    {codes::SCARD_W_CHV_BLOCKED, "SCARD_W_CHV_BLOCKED",
     "Смарт-карта недоступна - использованы все попытки ввода PIN-кода."},
    {codes::SCARD_W_EOF, "SCARD_W_EOF",
     "Достигнут конец файла смарт-карты."},
    {codes::SCARD_W_CANCELLED_BY_USER, "SCARD_W_CANCELLED_BY_USER",
     "Операция отменена пользователем."},
    {codes::SCARD_W_CARD_NOT_AUTHENTICATED, "SCARD_W_CARD_NOT_AUTHENTICATED",
     "PIN-код не был предъявлен смарт-карте."},
};

// Checked while compiling: each row's code must be greater than the one before. An empty or
// one-row span passes; codes 5 then 5 fail, as do 7 then 5.
constexpr bool strictlyAscending(std::span<const CatalogueRow> rows)
{
    // Starts at 1 and compares each row with the one before it, so n rows take n-1 comparisons.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        // Using >= rather than > makes a repeated code fail too, not only a row out of order.
        if (rows[i - 1].code >= rows[i].code)
            return false;
    }
    return true;
}

// The look-up is a binary search, so a row out of order or repeated would hide codes.
static_assert(strictlyAscending(kCatalogue));
// Pins the row count, so adding or removing a row fails the build until this number is changed
// with it.
static_assert(std::size(kCatalogue) == 143);

// One status bit and its text. The tables of these are walked in order, so their order is the
// order of the lines produced.
struct StatusBitText
{
    // Tested with &, so an entry matches when any bit of this mask is set in the status.
    std::uint32_t bit;
    // UTF-8 text, converted when it is appended.
    const char *text;
};

// A CRL reason code with its enumerator and text; CRLReasonText matches on code alone.
struct ReasonText
{
    // The numeric reason as it appears in the extension; codes in the table are distinct, so at
    // most one row matches.
    int code;
    // The matching CRLReason enumerator, kept beside the number.
    CRLReason reason;
    // UTF-8 Russian text appended after the reason prefix.
    const char *text;
};

// Texts of the error-status bits, in the order they are reported.
constexpr StatusBitText kTrustErrorTexts[] = {
    {trust_error::CERT_TRUST_IS_NOT_TIME_VALID,
     "Этот сертификат или один из сертификатов в цепочке сертификатов просрочен."},
    {trust_error::CERT_TRUST_IS_NOT_TIME_NESTED,
     "Сертификаты в цепочке сертификатов имеют неверную последовательность вложения по времени."},
    {trust_error::CERT_TRUST_IS_REVOKED,
     "Этот сертификат или один из сертификатов в цепочке сертификатов отозван (не имеет доверия)."},
    {trust_error::CERT_TRUST_IS_NOT_SIGNATURE_VALID,
     "Этот сертификат или один из сертификатов в цепочке сертификатов имеет неверную цифровую подпись."},
    {trust_error::CERT_TRUST_IS_NOT_VALID_FOR_USAGE,
     "Этот сертификат или цепочка сертификатов не предназначены для указанного использования."},
    {trust_error::CERT_TRUST_IS_UNTRUSTED_ROOT,
     "Этот сертификат или цепочка сертификатов основаны на недоверенном корневом сертификате."},
    {trust_error::CERT_TRUST_REVOCATION_STATUS_UNKNOWN,
     "Статус (состояние) отзыва этого сертификата или одного из сертификатов в цепочке сертификатов неопределен."},
    {trust_error::CERT_TRUST_IS_CYCLIC,
     "Один из сертификатов в цепочке сертификатов выпущен удостоверяющим центром, сертификат которого подписан проверяемым сертификатом."},
    {trust_error::CERT_TRUST_INVALID_EXTENSION,
     "Один из сертификатов имеет расширение, которое не действует."},
    {trust_error::CERT_TRUST_INVALID_POLICY_CONSTRAINTS,
     "Этот сертификат или один из сертификатов в цепочке сертификатов имеет политику ограничения расширений, а другой из выпущенных сертификатов имеет запрет на политику отображения расширений, или не имеет расширений требуемых политикой издателя сертификата."},
    {trust_error::CERT_TRUST_INVALID_BASIC_CONSTRAINTS,
     "Этот сертификат или один из сертификатов в цепочке сертификатов имеет ограничение основных расширений, и либо сертификат не может использоваться для издания сертификата, либо максимальная длина цепочки сертификатов превышена."},
    {trust_error::CERT_TRUST_INVALID_NAME_CONSTRAINTS,
     "Этот сертификат или один из сертификатов в цепочке сертификатов имеет неверное ограничение расширения имени."},
    {trust_error::CERT_TRUST_HAS_NOT_SUPPORTED_NAME_CONSTRAINT,
     "Этот сертификат или один из сертификатов в цепочке сертификатов имеет ограничение расширения имени которое содержит неподдерживаемые поля.)"},
    {trust_error::CERT_TRUST_HAS_NOT_DEFINED_NAME_CONSTRAINT,
     "Этот сертификат или один из сертификатов в цепочке сертификатов имеет ограничение расширения имени, и ограничение имени отсутствует для одного из имен выбранных в конечном сертификате."},
    {trust_error::CERT_TRUST_HAS_NOT_PERMITTED_NAME_CONSTRAINT,
     "Этот сертификат или один из сертификатов в цепочке сертификатов имеет ограничение расширения имени и в нем не разрешается ограничение имени выбранного в конце сертификата."},
    {trust_error::CERT_TRUST_HAS_EXCLUDED_NAME_CONSTRAINT,
     "Этот сертификат или один из сертификатов в цепочке сертификатов имеет ограничение расширения имени, и одно из имен в конечном сертификате исключено."},
    {trust_error::CERT_TRUST_IS_OFFLINE_REVOCATION,
     "Состояние отзыва сертификата или одного из сертификатов в цепочке сертификатов недоступно или устарело."},
    {trust_error::CERT_TRUST_NO_ISSUANCE_CHAIN_POLICY,
     "Конечный сертификат не имеет никакой результирующей политики выдачи, и один из сертификатов центра сертификации имеет политику ограничения расширений требующую ее."},
    {trust_error::CERT_TRUST_IS_EXPLICIT_DISTRUST,
     "Сертификат является недоверенным в явной форме."},
    {trust_error::CERT_TRUST_HAS_NOT_SUPPORTED_CRITICAL_EXT,
     "Сертификат не поддерживает критическое расширение."},
    {trust_error::CERT_TRUST_IS_PARTIAL_CHAIN,
     "Цепочка сертификатов не является законченной."},
    {trust_error::CERT_TRUST_CTL_IS_NOT_TIME_VALID,
     "Список доверия сертификатов использованный для построения цепочки сертификатов является просроченным."},
    {trust_error::CERT_TRUST_CTL_IS_NOT_SIGNATURE_VALID,
     "Список доверия сертификатов использованный для построения цепочки сертификатов не имеет верной цифровой подписи."},
    {trust_error::CERT_TRUST_CTL_IS_NOT_VALID_FOR_USAGE,
     "Список доверия сертификатов использованный для построения цепочки сертификатов не предназначен для данного использования."},
};

// Texts of the info-status bits, in the order they are reported.
constexpr StatusBitText kTrustInfoTexts[] = {
    {trust_info::CERT_TRUST_HAS_EXACT_MATCH_ISSUER,
     "Точное соответствие сертификата издателя было найдено для этого сертификата."},
    {trust_info::CERT_TRUST_HAS_KEY_MATCH_ISSUER,
     "Совпадение по ключу сертификата издателя было найдено для этого сертификата."},
    {trust_info::CERT_TRUST_HAS_NAME_MATCH_ISSUER,
     "Совпадение по имени сертификата издателя было найдено для этого сертификата."},
    {trust_info::CERT_TRUST_IS_SELF_SIGNED,
     "Это самоподписанный сертификат."},
    {trust_info::CERT_TRUST_IS_COMPLEX_CHAIN,
     "Построенная цепочка сертификатов является полной."},
    {trust_info::CERT_TRUST_HAS_PREFERRED_ISSUER,
     "Сертификат или цепочка сертификатов имеют предпочитаемого издателя."},
    {trust_info::CERT_TRUST_HAS_ISSUANCE_CHAIN_POLICY,
     "Для цепочки существует политика выдачи."},
    {trust_info::CERT_TRUST_HAS_VALID_NAME_CONSTRAINTS,
     "Заданы действующие ограничения имен для всех пространств имен, в том числе UPN."},
    {trust_info::CERT_TRUST_IS_PEER_TRUSTED,
     "Это сертификат с одноранговым доверием."},
    {trust_info::CERT_TRUST_HAS_CRL_VALIDITY_EXTENDED,
     "Срок действия списка отозванных сертификатов этого сертификата продлен."},
    {trust_info::CERT_TRUST_IS_FROM_EXCLUSIVE_TRUST_STORE,
     "Сертификат найден в хранилище, указатель на которое задан в члене hExclusiveRoot или hExclusiveTrustedPeople структуры CERT_CHAIN_ENGINE_CONFIG."},
};

// The reason codes of the CRL reason-code extension; 7 is not assigned.
constexpr ReasonText kReasonTexts[] = {
    {0, CRLReason::unspecified, "Не указана"},
    {1, CRLReason::keyCompromise, "Компрометация ключа"},
    {2, CRLReason::cACompromise, "Компрометация ЦС"},
    {3, CRLReason::affiliationChanged, "Изменение принадлежности"},
    {4, CRLReason::superseded, "Сертификат заменен"},
    {5, CRLReason::cessationOfOperation, "Прекращение работы"},
    {6, CRLReason::certificateHold, "Приостановление действия"},
    {8, CRLReason::removeFromCRL, "Удаление из СОС"},
    {9, CRLReason::privilegeWithdrawn, "Изменение полномочий"},
    {10, CRLReason::aACompromise, "Компрометация"},
};

// Per thread, starting at 0. A code set with SetLastCryptoError is seen only by GetLastCryptoError
// and CheckCryptoCall on the same thread, and it stays until set again, since reading does not
// clear it.
thread_local std::uint32_t t_lastCryptoError = 0;

// Returns the catalogue row with exactly this code, or nullptr. lower_bound yields the first row
// whose code is not less than the one sought, and the equality test then rejects a neighbour, so a
// code between two rows or above the last yields nullptr.
const CatalogueRow *findRow(std::uint32_t code)
{
    // The comparator takes the row and then the code, the argument order lower_bound uses for a
    // value search.
    const auto *row = std::lower_bound(std::begin(kCatalogue), std::end(kCatalogue), code,
                                       [](const CatalogueRow &r, std::uint32_t c) { return r.code < c; });
    // row is end() when every code is smaller than the one sought, so it is compared with end()
    // before being dereferenced.
    return row != std::end(kCatalogue) && row->code == code ? row : nullptr;
}

// The operating system's own report for a code it knows and we do not.
QString systemErrorText(std::uint32_t code)
{
    // The code is reinterpreted as signed before printing and lookup, so a code with the top bit
    // set shows as negative; e.g. 4294967295 prints as -1.
    const auto signedCode = static_cast<std::int32_t>(code);
    // The system's wording for the code, in whatever language and form the standard library gives
    // for its system category.
    const QString systemMessage = QString::fromStdString(std::system_category().message(signedCode));
    // %1 takes the number, and the two-argument arg fills %2 with the system text and %3 with an
    // empty string in one pass, so a percent sign in the system text is not taken as a
    // placeholder. Two spaces follow "Error.", and CRLF separates the number from the system text.
    return u"System Error.  Code: %1.\r\n%2%3"_s.arg(signedCode).arg(systemMessage, QString());
}

// Collects the texts of the set bits, each ending in CRLF, in table order. E.g. a status with the
// time-validity and revoked bits gives two lines, time-validity first. Bits with no entry add
// nothing, so 0, or only unknown bits, gives an empty string, which the callers replace with their
// own fallback.
template<std::size_t N>
QString statusBitsText(const StatusBitText (&table)[N], std::uint32_t status)
{
    QString text;
    // Each entry is checked on its own, so a status with every known bit set yields every line of
    // the table.
    for (const StatusBitText &entry : table) {
        if (status & entry.bit)
            text += QString::fromUtf8(entry.text) + u"\r\n"_s;
    }
    // Nothing is trimmed, so a non-empty result always ends in CRLF.
    return text;
}

} // namespace

// A view of the whole catalogue, in ascending code order with all 143 rows; the array has static
// storage, so the span stays valid for the program's life.
std::span<const CryptoErrorEntry> CryptoErrorCatalogue()
{
    // The array converts to the span with its full length taken from its type.
    return kCatalogue;
}

// The description goes to the platform::UserError base, so a command run through runSafely has
// this caught as a UserError. The code and the symbolic or system name are kept beside it.
ECryptoError::ECryptoError(QString description, std::uint32_t errorCode, QString errorName)
    : platform::UserError(std::move(description)), m_errorCode(errorCode), m_errorName(std::move(errorName))
{
}

// Records the failing call's code for this thread; call it before CheckCryptoCall(false), which
// reads it.
void SetLastCryptoError(std::uint32_t code)
{
    // Overwrites any earlier code on this thread.
    t_lastCryptoError = code;
}

// Reads this thread's code without clearing it; it is 0 if this thread has set none.
std::uint32_t GetLastCryptoError()
{
    return t_lastCryptoError;
}

// Turns a failed call into an exception. On success nothing happens; on failure this thread's last
// code is looked up twice, once for the text and once for the name, and thrown as ECryptoError. A
// code not in the catalogue gets the system text as both text and name.
void CheckCryptoCall(bool succeeded)
{
    // A success leaves the stored code untouched, so it may still hold an older failure's code.
    if (succeeded)
        return;
    // Read once, so the text, the name and the code in the exception all describe the same value.
    const std::uint32_t code = GetLastCryptoError();
    throw ECryptoError(CryptoErrorText(code), code, CryptoErrorName(code));
}

// The symbolic name as written in the catalogue, e.g. "NTE_BAD_KEY" for codes::NTE_BAD_KEY.
QString CryptoErrorName(std::uint32_t code)
{
    // Names are plain char strings read as Latin-1.
    if (const CatalogueRow *row = findRow(code))
        return QString::fromLatin1(row->name);
    // Falls back to the full system text with the number, so the name of an unknown code is a
    // sentence rather than an identifier.
    return systemErrorText(code);
}

// The Russian description from the catalogue, or, for an unknown code, the operating system's
// report with the number.
QString CryptoErrorText(std::uint32_t code)
{
    // Read as UTF-8, matching the Cyrillic literals in the table.
    if (const CatalogueRow *row = findRow(code))
        return QString::fromUtf8(row->description);
    // The same fallback as CryptoErrorName, so for an unknown code the text and the name in an
    // ECryptoError are equal.
    return systemErrorText(code);
}

// Known error bits each give a line. Only when none of them is set does the text fall back to the
// raw status in decimal, so unknown bits beside a known one are not mentioned.
QString TrustErrorStatusText(std::uint32_t errorStatus)
{
    // Walks the 24 error-bit texts in reporting order.
    const QString text = statusBitsText(kTrustErrorTexts, errorStatus);
    if (!text.isEmpty())
        return text;
    // E.g. a status of 0 gives this text ending in " : 0".
    return u"Неизвестная ошибка при проверке состояния сертификата : %1"_s.arg(errorStatus);
}

// The same scheme for the 11 info bits: lines for the known bits that are set, otherwise the raw
// status in decimal.
QString TrustInfoStatusText(std::uint32_t infoStatus)
{
    const QString text = statusBitsText(kTrustInfoTexts, infoStatus);
    if (!text.isEmpty())
        return text;
    // Bits outside the table show only here, as part of the decimal number.
    return u"Неизвестный статус состояния сертификата : %1"_s.arg(infoStatus);
}

// Always starts with the revocation line and "Причина : ", then appends the text of the row whose
// code matches. E.g. 1 adds the key-compromise text, while 7, a negative code or one above 10 adds
// nothing and leaves the prefix alone.
QString CRLReasonText(int reasonCode)
{
    // An unassigned code still reports the revocation itself, with no reason after it.
    QString text = u"Сертификат или подпись была отозвана.\r\nПричина : "_s;
    // No break is needed: codes in the table are distinct, so at most one text is appended.
    for (const ReasonText &reason : kReasonTexts) {
        if (reason.code == reasonCode)
            text += QString::fromUtf8(reason.text);
    }
    // Unlike the status texts, whose lines each end in CRLF, this text has no trailing CRLF.
    return text;
}

} // namespace signature
