/*
 * Builds a report from the exception in flight. Message and demangled class come from the
 * exception itself. The throw site and stack come from TThrowTracker when its recorded object is
 * this exception, and the system lines come from TSystemDescription. Lines flattens the whole
 * report into German-labelled text.
 */
#include "ErrorReport.h"

#include "SystemDescription.h"
#include "ThrowTracker.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

namespace {

QString Demangled(const std::type_info *type)
{
    if (!type)
        return QStringLiteral("?");
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
    // When demangling fails, the mangled name is used. The unique_ptr frees the buffer that
    // __cxa_demangle allocates.
    return QString::fromUtf8(status == 0 && name ? name.get() : type->name());
}

} // namespace

QString TErrorReport::WithFinalPoint(const QString &message)
{
    if (message.isEmpty() || message.endsWith(u'.'))
        return message;
    return message + u'.';
}

TErrorReport TErrorReport::FromCurrentException()
{
    TErrorReport report;
    const void *object = nullptr;
    try {
        // Rethrowing lets the catch clauses sort the exception by type, which needs a current
        // exception.
        std::rethrow_exception(std::current_exception());
    } catch (const std::exception &e) {
        report.Message = WithFinalPoint(QString::fromUtf8(e.what()));
        report.ExceptionClass = Demangled(&typeid(e));
        // Casting to const void* gives the address of the most-derived object, the same pointer
        // the throw hook recorded, even when e is a base subobject at another offset.
        object = dynamic_cast<const void *>(&e);
    } catch (...) {
        report.Message = QStringLiteral("Unbekannte Ausnahme.");
        report.ExceptionClass = Demangled(abi::__cxa_current_exception_type());
        // No object address can be had for this exception, so the last recorded throw of the
        // thread is taken to be this one.
        object = TThrowTracker::LastObject();
    }
    // A throw from code outside ours (a library's own) is not recorded; its stack stays unknown.
    if (object && object == TThrowTracker::LastObject()) {
        report.Address = TThrowTracker::LastAddress();
        report.Stack = TThrowTracker::LastStack();
    }
    report.System = TSystemDescription::Lines();
    return report;
}

QString TErrorReport::AddressText() const
{
    return QString::asprintf("0x%016llx", static_cast<unsigned long long>(Address));
}

QString TErrorReport::Summary() const
{
    return QStringLiteral("Ausnahme %1 an Adresse %2.").arg(ExceptionClass, AddressText());
}

QStringList TErrorReport::Lines() const
{
    QStringList lines;
    lines << Message.split(u'\n');
    lines << QStringLiteral("Ausnahmeklasse: ") + ExceptionClass;
    lines << QStringLiteral("Ausnahmeadresse: ") + AddressText();
    lines << QString() << QStringLiteral("Stapel:");
    if (Stack.isEmpty())
        lines << QStringLiteral("(nicht aufgezeichnet)");
    lines << Stack;
    lines << QString() << QStringLiteral("System:") << System;
    lines << QString() << QStringLiteral("Aktive Steuerelemente:") << ActiveControls;
    // Carriage returns are removed here so that the CR LF endings TErrorLog adds are not doubled.
    for (QString &line : lines)
        line.remove(u'\r');
    return lines;
}
