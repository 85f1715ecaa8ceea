/*
 * Keeps a sorted model of chat servers that a service browser reports on the local network. Found
 * adds one row per distinct "name (address)" text, and FTextOfKey maps each browser key to that
 * text, so one row can stand for several keys. Lost forgets a key and removes its row only once no
 * other key shows the same text. Rows carry the address under AddressRole; Stop halts browsing and
 * empties map and rows.
 */
#include "ServerOffers.h"

#include "AvahiBus.h"
#include "ServiceBrowser.h"

#include <QHostAddress>

namespace {

// Without characters that would break the line or make it read otherwise than it is
// (controls, bidirectional overrides, zero-width characters).
QString Printable(const QString &name)
{
    QString shown;
    shown.reserve(name.size());
    for (const QChar c : name) {
        // Control, format (direction overrides, zero-width), line and paragraph separator
        // characters are dropped; everything else is kept.
        switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            break;
        default:
            shown.append(c);
        }
    }
    return shown;
}

} // namespace

TServerOffers::TServerOffers(QObject *parent)
    : QStandardItemModel(parent), FBrowser(new TServiceBrowser(Avahi::ChatServiceType, this))
{
    connect(FBrowser, &TServiceBrowser::Found, this,
            [this](const QString &key, const QString &name, const QString &address, quint16 port) {
                // A server announced again on a port other than ChatPort is dropped from the list.
                if (port == ChatPort)
                    Found(key, name, address);
                else
                    Lost(key); // announced again on another port
            });
    connect(FBrowser, &TServiceBrowser::Lost, this, &TServerOffers::Lost);
}

TServerOffers::~TServerOffers() = default;

void TServerOffers::Start()
{
    FBrowser->Start();
}

void TServerOffers::Stop()
{
    FBrowser->Stop();
    FTextOfKey.clear();
    clear();
}

void TServerOffers::Found(const QString &key, const QString &name, const QString &address)
{
    // Only IPv4 addresses become rows; others are ignored.
    if (QHostAddress(address).protocol() != QAbstractSocket::IPv4Protocol)
        return;
    Lost(key); // found again: its address may have changed
    const QString text = Printable(name) + QStringLiteral(" (") + address + QLatin1Char(')');
    // A row with this text already exists: the key is only recorded, so losing either key keeps
    // the row.
    if (RowOf(text)) {
        FTextOfKey.insert(key, text);
        return;
    }
    // Once MaxRows is reached a new text is dropped and its key not recorded, so its later Lost
    // finds nothing.
    if (rowCount() >= MaxRows)
        return;
    FTextOfKey.insert(key, text);
    auto *item = new QStandardItem(text);
    item->setData(address, AddressRole);
    item->setEditable(false);
    appendRow(item);
    // Sorting after each append keeps the rows in text order.
    sort(0, Qt::AscendingOrder);
}

void TServerOffers::Lost(const QString &key)
{
    const QString text = FTextOfKey.take(key);
    // An empty text means the key was never recorded.
    if (text.isEmpty())
        return;
    for (auto it = FTextOfKey.cbegin(); it != FTextOfKey.cend(); ++it)
        if (it.value() == text)
            return; // still found through another interface
    if (QStandardItem *item = RowOf(text))
        removeRow(item->row());
}

QStandardItem *TServerOffers::RowOf(const QString &text) const
{
    // Rows are found by their exact display text.
    const QList<QStandardItem *> rows = findItems(text, Qt::MatchExactly);
    return rows.isEmpty() ? nullptr : rows.first();
}
