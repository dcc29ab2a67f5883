#include "cli/labcommand.h"
