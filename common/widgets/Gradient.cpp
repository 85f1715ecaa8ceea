#include "Gradient.h"
