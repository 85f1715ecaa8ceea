#include "ServerOffers.h"

#include "AvahiBus.h"
#include "ServiceBrowser.h"

TServerOffers::TServerOffers(QObject *parent)
    : QStandardItemModel(parent), FBrowser(new TServiceBrowser(Avahi::ChatServiceType, this))
{
    connect(FBrowser, &TServiceBrowser::Found, this,
            [this](const QString &key, const QString &name, const QString &address, quint16) {
                Found(key, name, address);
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
    if (address.isEmpty())
        return;
    Lost(key); // found again: its address may have changed
    const QString text = name + QStringLiteral(" (") + address + QLatin1Char(')');
    FTextOfKey.insert(key, text);
    if (RowOf(text))
        return;
    auto *item = new QStandardItem(text);
    item->setData(address, AddressRole);
    item->setEditable(false);
    appendRow(item);
    sort(0, Qt::AscendingOrder);
}

void TServerOffers::Lost(const QString &key)
{
    const QString text = FTextOfKey.take(key);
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
    const QList<QStandardItem *> rows = findItems(text, Qt::MatchExactly);
    return rows.isEmpty() ? nullptr : rows.first();
}
