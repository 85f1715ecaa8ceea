// TServerCompleter: offers the servers found on the network in an address field. Typing
// any part of a server's name or address narrows the list; choosing an entry puts the
// address, not the shown text, into the field.
#pragma once

#include <QCompleter>

class QLineEdit;

class TServerCompleter : public QCompleter
{
    Q_OBJECT

public:
    // `model` has its address under `addressRole`.
    TServerCompleter(QAbstractItemModel *model, int addressRole, QLineEdit *field);

    // Opens the list with every server, whatever the field holds; false when there is none.
    bool ShowAll();

    QString pathFromIndex(const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const int FAddressRole;
    QLineEdit *const FField;
};
