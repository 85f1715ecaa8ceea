// Facts about the local computer: its IPv4 address, the name of an address and the
// hardware address of a network adapter. Stateless; empty text means nothing found.
#pragma once

#include <QString>

class TAdapterLayer;

// The last IPv4 address the local host name resolves to, dotted; empty when none.
QString GetLocalIP();
// The host name a reverse lookup gives for a dotted IPv4 address; empty otherwise.
QString IPAddrToName(const QString &address);
// "0A-1B-2C-3D-4E-5F" of the first adapter reporting a non-null address,
// "00-00-00-00-00-00" when all report the null address, empty when none answers.
QString GetMACAdress();
QString GetMACAdress(TAdapterLayer &adapters);
