/*
 * Defines the single count of live guards.
 */
#include "ui/preview/OnlyOnce.h"

// Starting at zero makes the outermost guard reach 1.
int OnlyOnce::count = 0;
