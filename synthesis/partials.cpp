#include "synthesis/partials.h"
