#include "IpClient.h"
