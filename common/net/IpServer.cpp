#include "IpServer.h"
