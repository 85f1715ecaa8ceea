#include "uChatCommon.h"
