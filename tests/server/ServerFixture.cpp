/*
 * Wraps the main server window for tests: it shows the window, finds its transcript view and user
 * table by object name, reads their text, and closes it.
 */
#include "ServerFixture.h"

#include "ChatTestClient.h"

#include "TranscriptView.h"
#include "fOstrel.h"

#include <QTreeWidget>

std::unique_ptr<TfrmMain> ShowServerWindow()
{
    auto window = std::make_unique<TfrmMain>();
    window->show();
    return window;
}

TTranscriptView &Transcript(TfrmMain &window)
{
    // Dereferenced without a check, so the window must have a child of this name.
    return *window.findChild<TTranscriptView *>(QStringLiteral("redServerMessages"));
}

QStringList TranscriptLines(TfrmMain &window, int from)
{
    const TTranscriptView &view = Transcript(window);
    QStringList lines;
    for (int i = from; i < view.LineCount(); ++i)
        lines << view.LineText(i);
    return lines;
}

QTreeWidget &UserTable(TfrmMain &window)
{
    return *window.findChild<QTreeWidget *>(QStringLiteral("lvConnUsers"));
}

QStringList UserRows(TfrmMain &window)
{
    QTreeWidget &table = UserTable(window);
    QStringList rows;
    // Only column 0 of each top-level row is read.
    for (int i = 0; i < table.topLevelItemCount(); ++i)
        rows << table.topLevelItem(i)->text(0);
    return rows;
}

void CloseServerWindow(std::unique_ptr<TfrmMain> &window,
                       std::vector<std::unique_ptr<TChatTestClient>> &clients)
{
    // The clients go before the window closes; the reset then destroys the window, and a null
    // window is simply left null.
    clients.clear();
    if (window)
        window->close();
    window.reset();
}
