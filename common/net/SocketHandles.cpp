#include "SocketHandles.h"

#include <climits>

TIpSocket NewSocketHandle()
{
    // GUI thread only, like every socket layer. Wrapping needs 2^31 connections.
    static TIpSocket last = 0;
    last = last >= TIpSocket(INT_MAX) ? 1 : last + 1;
    return last;
}
