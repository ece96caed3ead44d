#include "signature/key_import.h"

#include "platform/user_error.h"

namespace signature {

ImportedKey importKeyFile(const SignatureSettings &, const QString &, const QString &, const QString &)
{
    throw platform::UserError(QStringLiteral("Добавление ключей пока не поддерживается."));
}

} // namespace signature
