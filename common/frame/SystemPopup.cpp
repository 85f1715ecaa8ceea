#include "SystemPopup.h"

#include <QMenu>
#include <QWidget>

void InstallSystemPopup(QWidget *window, QMenu *popupMenu)
{
    Q_UNUSED(window);
    Q_UNUSED(popupMenu);
}
