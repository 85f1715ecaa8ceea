#include "ScrollingLabel.h"
