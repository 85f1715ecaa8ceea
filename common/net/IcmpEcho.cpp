/*
 * Builds the echo request payload.
 */
#include "IcmpEcho.h"

QByteArray IcmpPayload(const QByteArray &packetData, int packetSize)
{
    if (packetSize <= 0)
        return {};
    QByteArray payload = packetData.left(packetSize);
    // "xyz" at size 5 gives "xyzaa".
    payload.append(QByteArray(packetSize - payload.size(), 'a'));
    return payload;
}
