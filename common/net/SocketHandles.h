// Socket handles for the TCP layers: one counter for the whole run, so a handle
// is never reused and a late line can never be taken for a newer connection's.
#pragma once

#include "IpTypes.h"

TIpSocket NewSocketHandle();
