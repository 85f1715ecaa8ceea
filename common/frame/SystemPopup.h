// The system-menu extension: the items of a window's PopupMenu1 appended, after a
// separator, to the window's context menu, with the keyboard shortcuts of the items.
// Window managers own the title-bar menu on Linux, so the window's own context menu
// (right click on the window) stands in for it, headed by the usual window entries.
// "Info über..." answers F1 anywhere in the window. Shift+F10 and the Menu key open the
// context menu a right click on the focused control opens. "Minimieren" is disabled in
// a window without a minimise button.
#pragma once

#include <QObject>
#include <QPointer>
#include <Qt>

class QAction;
class QMenu;
class QPoint;
class QWidget;

void InstallSystemPopup(QWidget *window, QMenu *popupMenu);

class TSystemPopup : public QObject
{
    Q_OBJECT

public:
    TSystemPopup(QWidget *window, QMenu *popupMenu);
    ~TSystemPopup() override;

    // The menu as it is shown: window entries, a separator, the popup's visible items.
    QMenu *Menu() const { return FMenu; }
    void Rebuild();

    static TSystemPopup *Of(const QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void OpenFromKeyboard(Qt::KeyboardModifiers modifiers);
    void WindowContextMenuRequested(const QPoint &pos);
    void MinimizeTriggered();
    void CloseTriggered();

    QWidget *const FWindow;
    QPointer<QMenu> FPopup;
    QMenu *const FMenu;
    QAction *const FMinimize;
    QAction *const FClose;
};
