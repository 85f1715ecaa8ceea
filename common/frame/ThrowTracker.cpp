#include "ThrowTracker.h"

#include "ThrowRecord.h"

#include <boost/stacktrace/frame.hpp>

#include <string>

const void *TThrowTracker::LastObject()
{
    return LastThrowRecord().Object;
}

quintptr TThrowTracker::LastAddress()
{
    return reinterpret_cast<quintptr>(LastThrowRecord().Address);
}

QStringList TThrowTracker::LastStack()
{
    const TThrowRecord &record = LastThrowRecord();
    QStringList lines;
    for (std::size_t i = 0; i < record.Count; ++i) {
        // Frames hold return addresses; the call itself is one byte before (a call
        // that never returns may be the last instruction of its function).
        const auto *returnAddress = static_cast<const char *>(record.Frames[i]);
        const boost::stacktrace::frame frame(returnAddress - 1);
        QString line = QString::asprintf(
            "[%02zu] 0x%016llx", i,
            static_cast<unsigned long long>(reinterpret_cast<quintptr>(returnAddress)));
        const std::string name = frame.name();
        if (!name.empty())
            line += u' ' + QString::fromStdString(name);
        const std::string file = frame.source_file();
        if (!file.empty())
            line += QStringLiteral(" (%1:%2)")
                        .arg(QString::fromStdString(file))
                        .arg(frame.source_line());
        lines.append(line);
    }
    return lines;
}
