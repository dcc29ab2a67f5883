#include "lab/phasesets.h"
