#include "IpIcmp.h"
