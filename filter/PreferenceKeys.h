#pragma once
// Keys of the preferences (the application's QSettings) shared by the units
// that read or write them.

// int 0..100, default 50: how much memory the final render's blocks may use
// (more memory, fewer and larger blocks).
static const char* const SPEED_FAVOR_FACTOR_STR = "Favor Speed Factor";
