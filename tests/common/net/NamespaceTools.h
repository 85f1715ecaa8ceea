// What the tests' own network namespaces are made with: running `ip` and the like, and
// clearing away the namespaces of earlier runs that were killed before they could.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace NamespaceTools {

// Runs the program and waits for it (20 s at most); true when it ended with 0. Otherwise
// `error`, if given, says what ran and what it wrote to standard error.
bool Run(const QString &program, const QStringList &args, QString *error = nullptr);

// Deletes the namespaces whose names match `pattern`, whose first group is the process id
// of the run that made them, when that process is gone.
void RemoveOrphans(const QRegularExpression &pattern);

} // namespace NamespaceTools
