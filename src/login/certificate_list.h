#pragma once

#include "login/login_thread.h"
#include "signature/container_info.h"

#include <QObject>
#include <QString>
#include <QStyledItemDelegate>

#include <memory>

class QComboBox;

namespace login {

// One search for the certificates the login dialog offers.
struct CertificateListing
{
    signature::ContainerList containers; // the containers that hold a certificate, and the crypto service's
    bool failed = false;                  // the search itself failed
    bool serviceSilent = false;           // the crypto service took the connection and said nothing
};

// Searches with `signer` (containers with a certificate, then the crypto service's). Never
// throws: a failed search says so in the result.
CertificateListing listLoginCertificates(signature::TSimpleSignVerify &signer);

// Draws the certificate list's items as word-wrapped text, centred, each as tall as its
// wrapped text within the combo's width: long certificate names take several lines.
class CertificateItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit CertificateItemDelegate(QComboBox *combo);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QComboBox *m_combo;
};

// The login dialog's certificate combo and the containers behind its items. A search runs on
// a worker thread (a reader may take its time) while the combo, disabled, shows the wait item;
// only the newest search reaches the combo.
class CertificateList : public QObject
{
    Q_OBJECT

public:
    enum class Outcome { Found, NoneFound, Failed };
    Q_ENUM(Outcome)

    explicit CertificateList(QComboBox *combo);

    // Empties the list and starts a search. A search still under way is forgotten. With
    // `wantedFqcn`, that container is selected when the search finds it; otherwise only a
    // single certificate is selected for the user.
    void refresh(const SignerConfiguration &configuration, const QString &wantedFqcn = {});
    bool isListing() const { return m_listing; }

    const signature::ContainerList &containers() const { return m_containers; }
    // The container of the selected item; null for none or for a hint item.
    const signature::TContainerInfo *selected() const;

signals:
    // The search's result is in the combo (its signals held back meanwhile).
    void listed(login::CertificateList::Outcome outcome, bool serviceSilent);

private:
    void show(CertificateListing &listing, const QString &wantedFqcn);

    QComboBox *m_combo;
    signature::ContainerList m_containers;
    quint64 m_search = 0;
    bool m_listing = false;
};

} // namespace login
