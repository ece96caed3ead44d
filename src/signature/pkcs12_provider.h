#pragma once

#include "signature/key_provider.h"

namespace signature {

// Software key containers: the PKCS#12 files (*.p12, *.pfx) of one folder, in whatever form
// they were written (Pkcs12File). A container is opened with the file's password. Its
// certificate can be read without the password when the file keeps it in an unencrypted bag
// (or one encrypted with an empty password); otherwise it is described without one, with
// the key bag's local key id and the file's base name, by which the signer finds its
// certificate in the store. A wrong password raises SCARD_E_INVALID_CHV.
class Pkcs12Provider : public KeyProvider
{
public:
    Pkcs12Provider(std::uint32_t type, QString name, QString folder);

    std::uint32_t type() const override { return m_type; }
    QString name() const override { return m_name; }
    QList<QString> containerNames() override;
    ContainerDescription describeContainer(const QString &name) override;
    OpenedKey openContainer(const QString &name, const QString &password) override;

    // The fully qualified name of a container file of the folder.
    static QString fullyQualifiedName(const QString &fileName);

private:
    // The file of a container given by its fully qualified or short name; a name that
    // leaves the folder, or no such file, raises NTE_BAD_KEYSET.
    QString containerFile(const QString &name) const;

    std::uint32_t m_type;
    QString m_name;
    QString m_folder;
};

} // namespace signature
