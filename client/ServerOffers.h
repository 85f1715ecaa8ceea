// TServerOffers: the chat servers found on the local network, one row each, kept current
// while browsing runs. A row shows "name (address)" and carries the address.
#pragma once

#include <QStandardItemModel>

class TServiceBrowser;

class TServerOffers : public QStandardItemModel
{
    Q_OBJECT

public:
    static constexpr int AddressRole = Qt::UserRole + 1;

    explicit TServerOffers(QObject *parent = nullptr);
    ~TServerOffers() override;

    // Browsing runs between Start and Stop; Stop empties the list.
    void Start();
    void Stop();

private:
    void Found(const QString &key, const QString &name, const QString &address);
    void Lost(const QString &key);
    QStandardItem *RowOf(const QString &text) const;

    TServiceBrowser *FBrowser;
    // One server may be found on several interfaces with the same address: one row.
    QHash<QString, QString> FTextOfKey;
};
