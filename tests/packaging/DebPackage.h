// What the packaging tests share: running a tool, building the packages with CPack from
// this build tree once, and reading one .deb (its files, control fields, maintainer scripts
// and unpacked contents) the way dpkg sees it.
#pragma once

#include <QHash>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct Result
{
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

Result run(const QString &program, const QStringList &args, int timeoutMs = 60000,
           const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

// Runs cpack for the whole build tree into outDir; empty on success, else what went wrong.
QString buildPackages(const QString &outDir);

// "E:" and "W:" lines of lintian on the package (overrides applied); the tags of lower
// severity are no fault.
QStringList lintianComplaints(const QString &lintian, const QString &deb);

class DebPackage
{
public:
    // Reads <dir>/<name>_*.deb into workDir; empty on success, else what went wrong.
    QString open(const QString &dir, const QString &name, const QString &workDir);

    QString deb;                   // the .deb file
    QString root;                  // its files unpacked
    QString controlDir;            // its control archive unpacked
    QHash<QString, QString> modes; // path in the package -> permission text
    QHash<QString, QString> fields;

    QStringList dependNames() const;
    // A test step: the package holds `path` as a plain file, mode 755 when `executable`,
    // else 644.
    void verifyFile(const QString &path, bool executable) const;
};
