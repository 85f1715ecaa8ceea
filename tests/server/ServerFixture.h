// Helpers for driving the real server window in tests.
#pragma once

#include <QStringList>

#include <QByteArray>

#include <memory>
#include <vector>

class TChatTestClient;
class TfrmMain;
class TTranscriptView;
class QTreeWidget;

// A server window, shown (and so listening on port 3000).
std::unique_ptr<TfrmMain> ShowServerWindow();
TTranscriptView &Transcript(TfrmMain &window);
// The transcript's lines from the index on.
QStringList TranscriptLines(TfrmMain &window, int from = 0);
QTreeWidget &UserTable(TfrmMain &window);
// Captions of the user-table rows, top to bottom.
QStringList UserRows(TfrmMain &window);

// Drops the clients, then closes the window as the operator would.
void CloseServerWindow(std::unique_ptr<TfrmMain> &window,
                       std::vector<std::unique_ptr<TChatTestClient>> &clients);
