/*
 * Adds to the core report one line per screen and the chain of widgets from the focused one
 * outward.
 */
#include "GuiReport.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

namespace {

QString Describe(const QWidget *w)
{
    // Produces "objectName: ClassName "text"". The text is the window title for a window and the
    // "text" property otherwise, with newlines flattened and cut to 80 characters.
    QString line = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        line = w->objectName() + QStringLiteral(": ") + line;
    QString text = w->isWindow() ? w->windowTitle() : w->property("text").toString();
    text.replace(u'\n', u' ');
    if (!text.isEmpty())
        line += QStringLiteral(" \"%1\"").arg(text.left(80));
    return line;
}

} // namespace

TErrorReport TGuiReport::FromCurrentException()
{
    TErrorReport report = TErrorReport::FromCurrentException();
    report.System << ScreenLines();
    report.ActiveControls = ActiveControlChain();
    return report;
}

QStringList TGuiReport::ScreenLines()
{
    QStringList lines;
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        lines << QStringLiteral("Bildschirm: keiner");
    for (const QScreen *screen : screens) {
        // With a screen name the result reads like "DP-1, wayland"; without one, only the platform
        // name is shown.
        const QString where = screen->name().isEmpty() ? QGuiApplication::platformName()
                                                       : screen->name() + QStringLiteral(", ") +
                                                             QGuiApplication::platformName();
        lines << QStringLiteral("Bildschirm: %1 x %2, %3 Bit, %4 dpi (%5)")
                     .arg(screen->size().width())
                     .arg(screen->size().height())
                     .arg(screen->depth())
                     .arg(qRound(screen->logicalDotsPerInch()))
                     .arg(where);
    }
    return lines;
}

QStringList TGuiReport::ActiveControlChain()
{
    QStringList chain;
    const QWidget *w = QApplication::focusWidget();
    // With no focused widget the chain starts at the active window. With neither, the chain stays
    // empty.
    if (!w)
        w = QApplication::activeWindow();
    for (; w; w = w->parentWidget())
        chain.append(Describe(w));
    return chain;
}
