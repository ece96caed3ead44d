#pragma once

#include "login/login_thread.h"
#include "signature/zlmSSVCore.h"

#include <QString>

namespace testsupport {

// The name under which the crypto-service certificate of cryptoServiceSigner() is listed.
inline QString cryptoServiceHolder()
{
    return QStringLiteral("Петров Петр Петрович (ОАО Лютик)");
}

// A login dialog's signer that finds no containers, tokens or stores of this machine (all of
// them are looked for in `emptyFolder`) and exactly one certificate of the crypto service,
// whose password the dialog asks for.
inline login::SignerConfiguration cryptoServiceSigner(const QString &emptyFolder)
{
    login::SignerConfiguration signer;
    signer.settings.containersFolder = emptyFolder;
    signer.settings.storeFolder = emptyFolder;
    signer.settings.pkcs11Modules = signature::Pkcs11Modules::none();
    signer.settings.avestLibraryPath.clear();
    signer.installServices = [](signature::TSimpleSignVerify &signVerify) {
        signVerify.setCryptoServiceLister([](const signature::TSimpleSignVerify &,
                                             QList<signature::TSimpleSignVerify::CryptoServiceListEntry> &list,
                                             QString &) {
            list.append({cryptoServiceHolder(), QStringLiteral("CS-1")});
            return true;
        });
    };
    return signer;
}

} // namespace testsupport
