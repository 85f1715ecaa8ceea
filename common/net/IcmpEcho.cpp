#include "IcmpEcho.h"
