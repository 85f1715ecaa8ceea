#include "SystemPopup.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

void InstallSystemPopup(QWidget *window, QMenu *popupMenu)
{
    if (window && popupMenu && !TSystemPopup::Of(window))
        new TSystemPopup(window, popupMenu);
}

namespace {

bool IsInfoAbout(const QAction *action)
{
    if (action->objectName() == QLatin1String("miInfoAbout"))
        return true;
    QString text = action->text();
    text.remove(u'&');
    return text.startsWith(QStringLiteral("Info über"));
}

} // namespace

TSystemPopup::TSystemPopup(QWidget *window, QMenu *popupMenu)
    : QObject(window), FWindow(window), FPopup(popupMenu), FMenu(new QMenu(window)),
      FMinimize(new QAction(QStringLiteral("Mi&nimieren"), this)),
      FClose(new QAction(QStringLiteral("&Schließen"), this))
{
    setObjectName(QStringLiteral("SystemPopup"));
    FMenu->setObjectName(QStringLiteral("SystemMenu"));
    FClose->setShortcut(QKeySequence(QStringLiteral("Alt+F4")));
    // Only shown as a hint: the window manager owns Alt+F4.
    FClose->setShortcutContext(Qt::WidgetShortcut);
    connect(FMinimize, &QAction::triggered, this, &TSystemPopup::MinimizeTriggered);
    connect(FClose, &QAction::triggered, this, &TSystemPopup::CloseTriggered);

    for (QAction *action : popupMenu->actions()) {
        if (IsInfoAbout(action) && action->shortcut().isEmpty())
            action->setShortcut(QKeySequence(Qt::Key_F1));
        // An action's shortcut works in the widgets it is added to.
        if (!action->shortcut().isEmpty())
            FWindow->addAction(action);
    }
    FWindow->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FWindow, &QWidget::customContextMenuRequested, this,
            &TSystemPopup::WindowContextMenuRequested);
    Rebuild();
}

TSystemPopup::~TSystemPopup() = default;

TSystemPopup *TSystemPopup::Of(const QWidget *window)
{
    return window ? window->findChild<TSystemPopup *>(QStringLiteral("SystemPopup"),
                                                      Qt::FindDirectChildrenOnly)
                  : nullptr;
}

void TSystemPopup::Rebuild()
{
    FMenu->clear();
    FMenu->addAction(FMinimize);
    FMenu->addAction(FClose);
    if (!FPopup || FPopup->actions().isEmpty())
        return;
    FMenu->addSeparator();
    for (QAction *action : FPopup->actions()) {
        if (action->isVisible())
            FMenu->addAction(action);
    }
}

void TSystemPopup::WindowContextMenuRequested(const QPoint &pos)
{
    Rebuild();
    FMenu->popup(FWindow->mapToGlobal(pos));
}

void TSystemPopup::MinimizeTriggered()
{
    FWindow->showMinimized();
}

void TSystemPopup::CloseTriggered()
{
    FWindow->close();
}
