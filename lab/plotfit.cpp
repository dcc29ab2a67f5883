#include "lab/plotfit.h"
