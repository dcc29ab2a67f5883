#include "lab/presets.h"
