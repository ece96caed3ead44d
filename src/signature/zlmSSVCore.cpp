/*
 * TSimpleSignVerify registers key providers from its settings, lists their containers, attaches
 * store certificates by best match, filters the list by the requested certificate mode, and
 * appends the crypto service's certificates. GetCryptoProvidersType also sets the Avest flags and
 * may load the Avest library. GetContainerList calls it first and reads those flags, and
 * ensureAvestChecked runs it when nothing has yet. openContainerKey opens a listed container and
 * keeps its listed certificate only if it matches the opened key.
 */
#include "signature/zlmSSVCore.h"

#include "signature/Wcrypt2Errors.h"
#include "signature/avest_library.h"
#include "signature/certificate_names.h"
#include "signature/certificate_store.h"
#include "signature/crypto_service_client.h"
#include "signature/openssl_util.h"
#include "signature/pkcs11_provider.h"
#include "signature/pkcs12_provider.h"
#include "signature/store_matching.h"

#include <QFileInfo>

#include <openssl/err.h>
#include <openssl/x509v3.h>

namespace signature {

namespace {

// Provider types below this value are left out of the reported types and so are never enumerated.
constexpr std::uint32_t kFirstReportedProviderType = 25;
// This type is skipped while listing whenever a provider of kAvestBelProType is registered.
constexpr std::uint32_t kAvestSkippedType = 422;
constexpr std::uint32_t kAvestBelProType = 423;

} // namespace

TSimpleSignVerify::TSimpleSignVerify(QObject *parent)
    : TSimpleSignVerify(SignatureSettings::defaults(), parent)
{
}

TSimpleSignVerify::TSimpleSignVerify(const SignatureSettings &settings, QObject *parent)
    : QObject(parent),
      m_about(defaultAbout()),
      m_cryptoServer(QStringLiteral("127.0.0.1")),
      m_settings(settings),
      m_cryptoServiceLister(listCryptoServiceCertificates)
{
    // The default service client. The certificate lister is set to listCryptoServiceCertificates
    // in the initialiser list.
    m_cryptoServiceCalls = std::make_shared<CryptoServiceClient>();
    // Providers are registered once, in the constructor, with PKCS#12 first.
    registerConfiguredProviders();
}

TSimpleSignVerify::~TSimpleSignVerify()
{
    // Released only when this object acquired the library, which only GetCryptoProvidersType does.
    if (FAvestDLLHandle)
        AvestLibrary::release();
}

QString TSimpleSignVerify::defaultAbout()
{
    return QStringLiteral("ZELM ClientDSLogin v0.8");
}

void TSimpleSignVerify::registerConfiguredProviders()
{
    // The PKCS#12 provider is registered whatever the PKCS#11 source is.
    m_providers.add(std::make_unique<Pkcs12Provider>(m_settings.pkcs12ProviderType, m_settings.pkcs12ProviderName,
                                                     m_settings.containersFolder));
    const Pkcs11Modules &modules = m_settings.pkcs11Modules;
    switch (modules.source()) {
    case Pkcs11Modules::Source::None:
        break;
    case Pkcs11Modules::Source::SystemRegistry:
        // A desk without the registry's library simply has no tokens.
        m_providers.add(std::make_unique<Pkcs11Provider>(m_settings.pkcs11ProviderType, m_settings.pkcs11ProviderName,
                                                         Pkcs11Provider::registryModulePath(), true));
        break;
    case Pkcs11Modules::Source::ModuleFile:
        // A module that is not there is a provider that is not installed.
        if (QFileInfo(modules.path()).isFile())
            m_providers.add(std::make_unique<Pkcs11Provider>(m_settings.pkcs11ProviderType,
                                                             m_settings.pkcs11ProviderName, modules.path()));
        break;
    }
}

TSimpleSignVerify::ArrayofProvidersType TSimpleSignVerify::GetCryptoProvidersType()
{
    ArrayofProvidersType types;
    // Providers are visited in registration order, which becomes the order in which containers are
    // listed.
    for (const auto &provider : m_providers.providers()) {
        const std::uint32_t type = provider->type();
        if (type < kFirstReportedProviderType)
            continue;
        // The name test ignores case. Once set, the flag stays set for the life of the object.
        if (!FIsAvestExists && provider->name().toUpper().contains(QLatin1String("AVEST CSP")))
            FIsAvestExists = true;
        if (type == kAvestBelProType)
            FIsAvestBelProExists = true;
        types.append(type);
    }
    FIsAvestChecked = true;
    // The handle check keeps the library from being acquired more than once per object.
    if (FIsAvestExists && !FAvestDLLHandle)
        FAvestDLLHandle = AvestLibrary::acquire(m_settings.avestLibraryPath);
    return types;
}

void TSimpleSignVerify::ensureAvestChecked()
{
    if (!FIsAvestChecked)
        GetCryptoProvidersType();
}

void TSimpleSignVerify::GetContainerList(ContainerList &slContainerList, TSignContainerList signCont)
{
    slContainerList.clear();
    // This call also refreshes the BelPro flag that the skip below reads. For example, types [422,
    // 423] list only the containers of 423.
    const ArrayofProvidersType types = GetCryptoProvidersType();
    // Each type in array order, through its default provider: a type registered twice is
    // enumerated twice.
    for (const std::uint32_t type : types) {
        if (type == kAvestSkippedType && FIsAvestBelProExists)
            continue;
        KeyProvider *provider = m_providers.providerOfType(type);
        if (!provider)
            raiseCryptoError(codes::NTE_PROV_TYPE_NOT_DEF);
        const QList<QString> names = provider->containerNames();
        for (const QString &name : names) {
            auto info = std::make_unique<TContainerInfo>();
            // Only UserError leaves a container out; any other exception ends the whole listing.
            try {
                GetContainerInfo(name, *info, type);
            } catch (const platform::UserError &) {
                // Only this container is left out: one damaged key file must not hide
                // the ones after it.
                continue;
            }
            slContainerList.add(name, std::move(info));
        }
    }

    // With coListOnlyContainerCert no store certificate is attached, so each container keeps only
    // the certificate it holds itself.
    if (!slContainerList.isEmpty() && signCont != coListOnlyContainerCert) {
        // The surest match wins; among equals, the last certificate read.
        std::vector<StoreMatch> matched(std::size_t(slContainerList.count()), StoreMatch::None);
        for (const StoreCertificate &stored : readStoreCertificateFiles(m_settings.storeFolder)) {
            const StoreCertificateKeys keys = storeCertificateKeys(stored.der);
            if (keys.publicKeyInfo.isEmpty())
                continue;
            for (int i = 0; i < slContainerList.count(); ++i) {
                TContainerInfo *info = slContainerList.info(i);
                const StoreMatch match = storeMatch(stored, keys, *info);
                if (match == StoreMatch::None || match < matched[std::size_t(i)])
                    continue;
                matched[std::size_t(i)] = match;
                info->LoadCertAsCertStor(stored.der);
                info->setCertStorName(certificateDisplayName(stored.der));
            }
        }
        // Drops the OpenSSL errors left by parsing the store certificates.
        ERR_clear_error();
    }

    // Walking backwards lets removeAt drop an entry without shifting the indices still to be
    // visited.
    for (int i = slContainerList.count() - 1; i >= 0; --i) {
        const TContainerInfo *info = slContainerList.info(i);
        const bool available = info->CertData().IsAvailable;
        bool remove = false;
        switch (signCont) {
        case coListWithCert:
        case coListOnlyContainerCert:
            // Availability counts a certificate either from the container or from the store.
            remove = !available;
            break;
        case coListWithoutCert:
            // Only a certificate held in the container itself makes the entry count as having one
            // here.
            remove = available && info->IsCertInCont();
            break;
        case coListAll:
            break;
        }
        if (remove)
            slContainerList.removeAt(i);
    }

    // A service that does not answer leaves the list as it is; its reason is kept.
    QList<CryptoServiceListEntry> serviceCertificates;
    // Cleared on each call so that a previous failure's reason does not outlive a later success.
    m_cryptoServiceListError.clear();
    // Service entries are added after filtering, so the certificate mode never removes them. A
    // null lister skips them altogether.
    if (m_cryptoServiceLister && m_cryptoServiceLister(*this, serviceCertificates, m_cryptoServiceListError)) {
        for (const CryptoServiceListEntry &entry : serviceCertificates) {
            auto info = std::make_unique<TContainerInfo>();
            info->setContainerName(entry.CertSubjectName);
            info->setProviderType(kCryptoServiceProviderType);
            info->setProviderName(QStringLiteral("Contact"));
            info->setIsPasswordSet(true);
            info->setFQCN(entry.IDCertificate);
            slContainerList.add(entry.CertSubjectName, std::move(info));
        }
    }
}

void TSimpleSignVerify::GetContainerInfo(const QString &sContainerNameUnique, TContainerInfo &ContainerInfo,
                                         std::uint32_t iProviderType)
{
    // FQCN and type are set before the provider lookup, so they stay filled even when the lookup
    // raises.
    ContainerInfo.setFQCN(sContainerNameUnique);
    ContainerInfo.setProviderType(iProviderType);
    KeyProvider *provider = m_providers.providerOfType(iProviderType);
    if (!provider)
        raiseCryptoError(codes::NTE_PROV_TYPE_NOT_DEF);
    const ContainerDescription description = provider->describeContainer(sContainerNameUnique);
    ContainerInfo.setContainerName(description.containerName);
    ContainerInfo.setProviderName(provider->name());
    ContainerInfo.setIsPasswordSet(true);
    ContainerInfo.setKeySpec(description.keySpec);
    ContainerInfo.setPublicKeyInfo(description.publicKeyInfo);
    ContainerInfo.setLocalKeyId(description.localKeyId);
    ContainerInfo.setFileBaseName(description.fileBaseName);
    // Without a certificate in the container, the certificate data stays as the caller's
    // TContainerInfo had it.
    if (!description.certificate.isEmpty()) {
        ContainerInfo.LoadCertAsCertCont(description.certificate);
        ContainerInfo.setCertContName(certificateDisplayName(description.certificate));
    }
}

void TSimpleSignVerify::GetCertificateList(QStringList &slCertificateList)
{
    slCertificateList.clear();
    for (const QByteArray &der : readStoreCertificates(m_settings.storeFolder))
        slCertificateList.append(simpleSubjectName(der));
}

OpenedKey TSimpleSignVerify::openContainerKey(const TContainerInfo &container, const QString &password)
{
    KeyProvider *provider = m_providers.providerOfType(container.ProviderType());
    if (!provider)
        raiseCryptoError(codes::NTE_PROV_TYPE_NOT_DEF);
    OpenedKey opened = provider->openContainer(container.FQCN(), password);
    // The certificate the container is listed with is the one it signs with, and only when
    // it belongs to the key: a store certificate found by a file name or key id could be
    // another key's.
    const TCertEncodedData listed = container.CertData();
    // When the key's public part cannot be read and the certificate came from the container
    // itself, no error is raised here. The opened key then keeps whatever certificate the provider
    // gave it, and the check below decides.
    if (listed.IsAvailable) {
        X509Handle certificate = certificateFromDer(listed.CertEncodedData);
        const QByteArray keyPublic = publicKeyInfoDer(opened.key());
        ERR_clear_error();
        if (certificate && !keyPublic.isEmpty() && certificatePublicKeyInfo(certificate.get()) == keyPublic)
            opened.setCertificate(certificate.release());
        else if (!keyPublic.isEmpty() || !container.IsCertInCont())
            raiseCryptoError(codes::CRYPT_E_NOT_FOUND);
    }
    // This also fails a container listed without any certificate when the provider attached none.
    if (!opened.certificate())
        raiseCryptoError(codes::CRYPT_E_NOT_FOUND);
    return opened;
}

PinStatus TSimpleSignVerify::containerPinStatus(const TContainerInfo &container)
{
    KeyProvider *provider = m_providers.providerOfType(container.ProviderType());
    // Unlike opening a key, a missing provider gives a default PinStatus instead of raising.
    return provider ? provider->pinStatus(container.FQCN()) : PinStatus();
}

} // namespace signature
