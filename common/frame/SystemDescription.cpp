/*
 * Describes the operating system, kernel and processor as two German-labelled lines for the error
 * report.
 */
#include "SystemDescription.h"

#include <QFile>
#include <QSysInfo>
#include <QThread>

namespace {

QString ProcessorModel()
{
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    // The model is the trimmed text after the colon of the first "model name" line. When the file
    // cannot be opened or has no such line, the CPU architecture is used instead.
    if (cpuinfo.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // /proc files report size 0: read line by line until the first model name.
        while (!cpuinfo.atEnd()) {
            const QByteArray line = cpuinfo.readLine(4096);
            if (line.startsWith("model name")) {
                const qsizetype colon = line.indexOf(':');
                if (colon >= 0)
                    return QString::fromUtf8(line.mid(colon + 1)).trimmed();
            }
        }
    }
    return QSysInfo::currentCpuArchitecture();
}

} // namespace

QStringList TSystemDescription::Lines()
{
    QStringList lines;
    lines << QStringLiteral("Betriebssystem: %1, Kernel %2 %3, %4")
                 .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(),
                      QSysInfo::kernelVersion(), QSysInfo::currentCpuArchitecture());
    lines << QStringLiteral("Prozessor: %1, %2 logische Prozessoren")
                 .arg(ProcessorModel())
                 .arg(QThread::idealThreadCount());
    return lines;
}
