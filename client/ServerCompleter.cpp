#include "ServerCompleter.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

TServerCompleter::TServerCompleter(QAbstractItemModel *model, int addressRole, QLineEdit *field)
    : QCompleter(model, field), FAddressRole(addressRole), FField(field)
{
    setCompletionMode(QCompleter::PopupCompletion);
    setCaseSensitivity(Qt::CaseInsensitive);
    setFilterMode(Qt::MatchContains);
    setMaxVisibleItems(8);
    field->setCompleter(this);
    // The field's own key handling comes first: the list opens on Down (or Alt+Down) even
    // when what is typed matches nothing.
    field->installEventFilter(this);
}

bool TServerCompleter::ShowAll()
{
    if (!model() || model()->rowCount() == 0)
        return false;
    setCompletionPrefix(QString());
    complete();
    return true;
}

QString TServerCompleter::pathFromIndex(const QModelIndex &index) const
{
    return index.data(FAddressRole).toString();
}

bool TServerCompleter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FField) {
        if (event->type() == QEvent::KeyPress && !popup()->isVisible()) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Down && ShowAll())
                return true;
        }
        // Clicking into the field shows what was found; tabbing into it does not.
        if (event->type() == QEvent::FocusIn &&
            static_cast<QFocusEvent *>(event)->reason() == Qt::MouseFocusReason)
            QMetaObject::invokeMethod(
                this, [this] { ShowAll(); }, Qt::QueuedConnection);
    }
    return QCompleter::eventFilter(watched, event);
}
