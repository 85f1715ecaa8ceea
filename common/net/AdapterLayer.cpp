#include "AdapterLayer.h"
