#include "VekParser.h"
