#include "WaitingGradient.h"
