#include "lab/wave.h"
