/*
 * Picks the one certificate a container offers and keeps the signer's ordered list of containers,
 * each item owning its container record.
 */
#include "signature/container_info.h"

namespace signature {

TCertEncodedData TContainerInfo::CertData() const
{
    TCertEncodedData data;
    const QByteArray *source = nullptr;
    // The container's own certificate wins over the store's; with neither, the result stays
    // unavailable, with no name and zero size.
    if (!m_containerCertificate.isEmpty()) {
        source = &m_containerCertificate;
        data.CertName = m_certContName;
    } else if (!m_storeCertificate.isEmpty()) {
        source = &m_storeCertificate;
        data.CertName = m_certStorName;
    }
    if (source) {
        data.IsAvailable = true;
        data.CertEncodedData = *source;
        data.CertEncodedSize = std::uint32_t(source->size());
    }
    return data;
}

void TContainerInfo::LoadCertAsCertCont(const QByteArray &der)
{
    if (!der.isEmpty())
        m_containerCertificate = der;
}

void TContainerInfo::LoadCertAsCertStor(const QByteArray &der)
{
    if (!der.isEmpty())
        m_storeCertificate = der;
}

void ContainerList::add(const QString &text, std::unique_ptr<TContainerInfo> info)
{
    m_items.push_back(Item{text, std::move(info)});
}

void ContainerList::removeAt(int index)
{
    // The index must lie within 0 and count() - 1: erase is not checked here.
    m_items.erase(m_items.begin() + index);
}

} // namespace signature
