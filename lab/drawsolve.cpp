#include "lab/drawsolve.h"
