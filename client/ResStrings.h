// The program's resource strings: the texts that name the connection state.
#pragma once

#include <QString>

namespace Brisko {
inline const QString rsAnmelden = QStringLiteral("Anmelden");
inline const QString rsAbmelden = QStringLiteral("Abmelden");
inline const QString rsVerbundenMit = QStringLiteral("Verbunden mit");
inline const QString rsKeineVerbindung = QStringLiteral("Keine Verbindung zu Ostrel");
} // namespace Brisko
