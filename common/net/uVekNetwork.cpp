#include "uVekNetwork.h"
