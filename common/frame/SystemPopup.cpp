#include "SystemPopup.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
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

// Shift+F10 and the Menu key, the keyboard's ways to a context menu.
bool IsContextMenuKey(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    return (event->key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
           (event->key() == Qt::Key_F10 && mods == Qt::ShiftModifier);
}

// A window that sets its own title-bar buttons and leaves out the minimise button.
bool HasNoMinimizeButton(const QWidget *window)
{
    const Qt::WindowFlags flags = window->windowFlags();
    return (flags & Qt::CustomizeWindowHint) && !(flags & Qt::WindowMinimizeButtonHint);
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
    FWindow->installEventFilter(this);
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
    FMinimize->setEnabled(!HasNoMinimizeButton(FWindow));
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

bool TSystemPopup::eventFilter(QObject *watched, QEvent *event)
{
    // The key reaches the window when no control took it. X11 and Wayland turn the Menu
    // key into a menu themselves; that menu is open by now and takes the key instead.
    if (watched == FWindow && event->type() == QEvent::KeyPress &&
        IsContextMenuKey(static_cast<QKeyEvent *>(event)) && !QApplication::activePopupWidget()) {
        OpenFromKeyboard(static_cast<QKeyEvent *>(event)->modifiers());
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// As a right click on the control with the focus: its own menu if it has one (the edit
// fields' menu), else the window's.
void TSystemPopup::OpenFromKeyboard(Qt::KeyboardModifiers modifiers)
{
    QWidget *target = QApplication::focusWidget();
    if (!target || target->window() != FWindow)
        target = FWindow;
    QPoint pos = target->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    if (!target->rect().contains(pos))
        pos = target->rect().center();
    QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, pos, target->mapToGlobal(pos),
                                modifiers);
    QApplication::sendEvent(target, &menuEvent);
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
