#pragma once
// Keys of the preferences (the application's QSettings) shared by the units
// that read or write them.

// int 0..100, default 50: how much memory the final render's blocks may use
// (more memory, fewer and larger blocks).
static const char* const SPEED_FAVOR_FACTOR_STR = "Favor Speed Factor";

// int 1..100000, default 200: the largest picture, in megapixels, that the
// standalone program opens (a file's header alone decides how much memory and
// time decoding takes; the installed memory bounds it further).
static const char* const MAXIMUM_IMAGE_MEGAPIXELS_STR = "Maximum Image Megapixels";

// The group of the filter dialog's preferences; the per-filter ones lie in a
// group named by the filter's internal name inside it.
static const char* const FILTER_DIALOG_GROUP = "FilterDialog";
// Text (a folder path) in the filter's group, default empty (the documents
// folder is offered then): where the last setting was exported to.
static const char* const FOLDER_FOR_EXPORT_STR = "Export Folder";

// Text (the path of an ICC file), default empty (sRGB): the display's colour
// profile, to which the standalone program's preview is corrected.
static const char* const DISPLAY_PROFILE_STR = "Display Profile";

// Text (a folder path), default empty: the folder in which the standalone
// program's "Add Files..." chooser opens (that of the first file chosen last).
static const char* const BROWSE_DIR_STR = "BrowseDir";

// The recent colours of the colour controls: keys "0" to "5" (newest first),
// each a colour text such as "RGB: 255 255 255 ", default empty.
static const char* const COLOR_HISTORY_GROUP = "ColorHistory";
