// TServerOffers: the chat servers found on the local network, one row each, kept current
// while browsing runs. A row shows "name (address)" and carries the address. Names come
// from anyone on the network: they are shown without control or direction characters.
#pragma once

#include <QStandardItemModel>

class TServiceBrowser;

class TServerOffers : public QStandardItemModel
{
    Q_OBJECT

public:
    static constexpr int AddressRole = Qt::UserRole + 1;
    // Anyone on the network can announce servers: no more rows than a list can show.
    static constexpr int MaxRows = 64;
    // Brisko connects to this port only; a server announced on another is of no use.
    static constexpr quint16 ChatPort = 3000;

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
