// The system-menu extension: the items of a window's PopupMenu1 appended, after a
// separator, to the window's context menu, with the keyboard shortcuts of the items.
#pragma once

class QMenu;
class QWidget;

void InstallSystemPopup(QWidget *window, QMenu *popupMenu);
