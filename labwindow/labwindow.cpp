#include "labwindow/labwindow.h"
