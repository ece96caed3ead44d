/*
 * Fills the login dialog's certificate combo from a container search run through SignerTask, and
 * draws the combo's items. refresh empties the combo and the container list together, shows a
 * disabled wait item and numbers the search. Its completion callback passes the result to show
 * only if no newer search has started. show adds one item per container, carrying the container's
 * list index as user data, or else a hint item, and then emits listed. selected maps the current
 * item back to its container through that index.
 */
#include "login/certificate_list.h"

#include "login/signer_task.h"
#include "signature/crypto_service_client.h"
#include "signature/zlmSSVCore.h"

#include <QComboBox>
#include <QPainter>
#include <QSignalBlocker>

#include <exception>

using namespace Qt::Literals::StringLiterals;

namespace login {

namespace {

// What a measured item adds to its wrapped text's height.
constexpr int kItemHeightExtra = 5;
// The list index of the container a combo item stands for (its user data); hint items
// carry none.
constexpr int kContainerIndexRole = Qt::UserRole;

const QString kWaitItem = u"Подождите, мы выбираем подходящие сертификаты..."_s;
// The trailing blank belongs to the text.
const QString kNoCertificateItem = u"Запустите криптосервис или вставьте НКИ в USB-порт компьютера --> Обновить "_s;
const QString kListFailedItem = u"При поиске сертификатов возникла ошибка :("_s;

} // namespace

CertificateListing listLoginCertificates(signature::TSimpleSignVerify &signer)
{
    CertificateListing listing;
    try {
        signer.GetContainerList(listing.containers, signature::TSimpleSignVerify::coListWithCert);
        // A silent crypto service is recognised by comparing the signer's error text with the
        // known silent text, not by an exception.
        listing.serviceSilent = signer.cryptoServiceListError() == signature::cryptoServiceSilentText();
    } catch (const std::exception &) {
        // What went wrong is the signer's business; the user is told that the search failed.
        listing.containers.clear();
        listing.failed = true;
    }
    return listing;
}

// ---- the items ----

CertificateItemDelegate::CertificateItemDelegate(QComboBox *combo)
    : QStyledItemDelegate(combo), m_combo(combo)
{
}

QSize CertificateItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.isValid())
        return QStyledItemDelegate::sizeHint(option, index);
    const int width = m_combo->width();
    // The height bound is large enough not to limit wrapping, so only the combo's width decides
    // the lines. Worked: text that wraps to 48 pixels gives an item 53 pixels tall.
    const QRect wrapped = QFontMetrics(m_combo->font())
                              .boundingRect(QRect(0, 0, width, 0x3FFFFFFF), Qt::AlignCenter | Qt::TextWordWrap,
                                            index.data(Qt::DisplayRole).toString());
    return QSize(width, wrapped.height() + kItemHeightExtra);
}

void CertificateItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette &palette = option.palette;
    // Saved and restored so the pen and font set here do not carry over to other items. The
    // combo's font is used, as in sizeHint, so the text fits the measured height.
    painter->save();
    painter->fillRect(option.rect, palette.color(selected ? QPalette::Highlight : QPalette::Base));
    painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(m_combo->font());
    painter->drawText(option.rect, Qt::AlignCenter | Qt::TextWordWrap, index.data(Qt::DisplayRole).toString());
    painter->restore();
}

// ---- the list ----

CertificateList::CertificateList(QComboBox *combo)
    : QObject(combo), m_combo(combo)
{
}

void CertificateList::refresh(const SignerConfiguration &configuration, const QString &wantedFqcn)
{
    // Each refresh takes a new number. A search's callback compares its own number against it, so
    // a result that arrives after a later refresh is dropped.
    const quint64 search = ++m_search;
    m_listing = true;
    {
        // The combo's items point into the list: both go together.
        const QSignalBlocker quiet(m_combo);
        // Signals are held back, so clearing the combo and adding the wait item report no
        // selection changes.
        m_combo->clear();
        m_containers.clear();
        m_combo->addItem(kWaitItem);
        m_combo->setCurrentIndex(0);
        m_combo->setEnabled(false);
    }
    // Shared by the work, which fills it, and the completion callback, which reads it; both keep
    // it alive after refresh returns.
    auto result = std::make_shared<CertificateListing>();
    SignerTask::start(
        this, configuration, [result](signature::TSimpleSignVerify &signer) { *result = listLoginCertificates(signer); },
        [this, search, result, wantedFqcn] {
            if (search == m_search)
                show(*result, wantedFqcn);
        });
}

void CertificateList::show(CertificateListing &listing, const QString &wantedFqcn)
{
    m_listing = false;
    Outcome outcome = Outcome::Found;
    {
        const QSignalBlocker quiet(m_combo);
        m_combo->clear();
        // The list is moved in before the items are added, because their user data are indices
        // into it.
        m_containers = std::move(listing.containers);
        if (listing.failed) {
            outcome = Outcome::Failed;
            m_combo->addItem(kListFailedItem);
            m_combo->setCurrentIndex(0);
        } else {
            // Stays -1 unless wantedFqcn is found. A found container wins over the rule below,
            // where a single item gets row 0 and two or more items get no selection.
            int wanted = -1;
            for (int i = 0; i < m_containers.count(); ++i) {
                if (const signature::TContainerInfo *info = m_containers.info(i)) {
                    // wanted takes the row the item is about to get; an empty wantedFqcn never
                    // matches.
                    if (!wantedFqcn.isEmpty() && info->FQCN() == wantedFqcn)
                        wanted = m_combo->count();
                    // The user data is the list index i, not the combo row: containers without
                    // info are skipped, so the two can differ.
                    m_combo->addItem(info->ContainerName(), i);
                }
            }
            if (m_combo->count() == 0) {
                outcome = Outcome::NoneFound;
                m_combo->addItem(kNoCertificateItem);
                m_combo->setCurrentIndex(0);
            } else {
                // Only a certificate without rivals is chosen for the user, or the one just added.
                m_combo->setCurrentIndex(wanted >= 0 ? wanted : m_combo->count() == 1 ? 0 : -1);
            }
        }
    }
    // Emitted after the blocker is gone, so listeners see the final items and current index.
    emit listed(outcome, listing.serviceSilent);
}

const signature::TContainerInfo *CertificateList::selected() const
{
    // Hint items carry no user data, so they give null here.
    const QVariant index = m_combo->currentData(kContainerIndexRole);
    if (!index.isValid())
        return nullptr;
    const int at = index.toInt();
    // The index is checked against the current list before it is used.
    return at >= 0 && at < m_containers.count() ? m_containers.info(at) : nullptr;
}

} // namespace login
