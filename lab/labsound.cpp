#include "lab/labsound.h"
