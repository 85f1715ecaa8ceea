#include "TranscriptView.h"
