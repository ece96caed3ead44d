#pragma once

#include "signature/cert_info.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace signature {

inline constexpr std::uint32_t AT_KEYEXCHANGE = 1;
inline constexpr std::uint32_t AT_SIGNATURE = 2;

// One key container as listed by the signer: its names, its provider, and the DER
// certificates read from the container and found in the store.
class TContainerInfo
{
public:
    TContainerInfo() = default;

    const QString &ContainerName() const { return m_containerName; }
    void setContainerName(const QString &name) { m_containerName = name; }
    std::uint32_t ProviderType() const { return m_providerType; }
    void setProviderType(std::uint32_t type) { m_providerType = type; }
    const QString &ProviderName() const { return m_providerName; }
    void setProviderName(const QString &name) { m_providerName = name; }
    bool IsPasswordSet() const { return m_isPasswordSet; }
    void setIsPasswordSet(bool set) { m_isPasswordSet = set; }
    // The name the container is opened with; for a crypto-service entry, the certificate's
    // identifier.
    const QString &FQCN() const { return m_fqcn; }
    void setFQCN(const QString &fqcn) { m_fqcn = fqcn; }
    bool IsCertInCont() const { return !m_containerCertificate.isEmpty(); }
    bool IsCertInStor() const { return !m_storeCertificate.isEmpty(); }
    TCertEncodedData CertData() const;
    const QString &CertContName() const { return m_certContName; }
    void setCertContName(const QString &name) { m_certContName = name; }
    const QString &CertStorName() const { return m_certStorName; }
    void setCertStorName(const QString &name) { m_certStorName = name; }
    std::uint32_t KeySpec() const { return m_keySpec; }
    void setKeySpec(std::uint32_t keySpec) { m_keySpec = keySpec; }

    // Replace the container's or the store's certificate; empty bytes change nothing.
    void LoadCertAsCertCont(const QByteArray &der);
    void LoadCertAsCertStor(const QByteArray &der);
    const QByteArray &containerCertificate() const { return m_containerCertificate; }
    const QByteArray &storeCertificate() const { return m_storeCertificate; }

    // The DER SubjectPublicKeyInfo of the container's key, when the provider could read it
    // without the password: store certificates are matched to containers by it.
    const QByteArray &publicKeyInfo() const { return m_publicKeyInfo; }
    void setPublicKeyInfo(const QByteArray &spki) { m_publicKeyInfo = spki; }
    // For a key file: the local key id of its key bag and the file's base name, by which a
    // store certificate is matched to it when its own certificate cannot be read.
    const QByteArray &localKeyId() const { return m_localKeyId; }
    void setLocalKeyId(const QByteArray &id) { m_localKeyId = id; }
    const QString &fileBaseName() const { return m_fileBaseName; }
    void setFileBaseName(const QString &name) { m_fileBaseName = name; }

private:
    QString m_containerName;
    std::uint32_t m_providerType = 0;
    QString m_providerName;
    bool m_isPasswordSet = false;
    QString m_fqcn;
    QString m_certContName;
    QString m_certStorName;
    std::uint32_t m_keySpec = 0;
    QByteArray m_containerCertificate;
    QByteArray m_storeCertificate;
    QByteArray m_publicKeyInfo;
    QByteArray m_localKeyId;
    QString m_fileBaseName;
};

// The signer's list of containers: display texts in order, each owning its TContainerInfo.
class ContainerList
{
public:
    int count() const { return int(m_items.size()); }
    bool isEmpty() const { return m_items.empty(); }
    const QString &text(int index) const { return m_items.at(std::size_t(index)).text; }
    TContainerInfo *info(int index) const { return m_items.at(std::size_t(index)).info.get(); }

    void add(const QString &text, std::unique_ptr<TContainerInfo> info);
    void removeAt(int index);
    void clear() { m_items.clear(); }

private:
    struct Item
    {
        QString text;
        std::unique_ptr<TContainerInfo> info;
    };
    std::vector<Item> m_items;
};

} // namespace signature
