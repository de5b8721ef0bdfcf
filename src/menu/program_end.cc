// Start-up check and the ends of the program.
#include "failure.h"
