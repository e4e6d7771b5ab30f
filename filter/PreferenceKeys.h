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

// The preview's background, in FILTER_DIALOG_GROUP: the matte behind images
// with opacity (int: 0 checkerboard, 1 black, 2 gray, 3 white, 4 the custom
// colour), the checkerboard's square edge (int 2..30, default 8) and colours,
// and the custom matte colour (colour text).
static const char* const PREVIEW_MATTE_STR = "Preview Matte";
static const char* const PREVIEW_CHECKBOARD_SIZE_STR = "Preview Checkerboard Size";
static const char* const PREVIEW_CHECKERBOARD_COLOR_1_STR = "Preview Checkerboard Color 1";
static const char* const PREVIEW_CHECKERBOARD_COLOR_2_STR = "Preview Checkerboard Color 2";
static const char* const CUSTOM_BACKGROUND_COLOR_STR = "Custom Matte Color";
// Bool in the filter's group, default true: a coarse preview pass before the
// full-resolution one below a zoom of 2.
static const char* const USE_PROGRESSIVE_PREVIEW_STR = "Use Progressive Preview";

// Root keys of the preferences dialog. Bool, default false: true makes the
// plug-in's output on a new layer unavailable.
static const char* const OUTPUT_ON_NEW_LAYER_STR = "Disable Output On New Layer";
// Bool in the filter's group, default false: set once the earlier release's
// user settings were imported.
static const char* const USER_SETTINGS_IMPORTED_STR = "User Settings Imported";
// Declared with the others; nothing reads or writes it.
static const char* const FORCE_SRGB_DEFAULT = "Force sRGB Default Color Space";

// The group of the messages service's preferences.
static const char* const KESTRIN_GROUP = "Kestrin";
// Int, default 1: 0 daily, 1 weekly, 2 monthly, 3 every six months, 4 never.
static const char* const MESSAGE_CHECK_FREQ_STR = "Message Check Frequency";
// Bool, default false: ask the user before the banner connects.
static const char* const PROMPT_BEFORE_CONNECT_STR = "Prompt Before Connecting";
// Text, default the maker's service: the http or https address (scheme, host,
// optional port and path) under which the messages service's pages lie.
static const char* const KESTRIN_SERVICE_ADDRESS_STR = "Service Address";

// The filter dialog's own keys in FILTER_DIALOG_GROUP: the screens the window
// was last shown on (bytes: a Qt 4.6 data stream of the int32 count and each
// screen's available rectangle), its geometry (QWidget::saveGeometry bytes)
// and the state of the settings tab's splitter (QSplitter::saveState bytes).
static const char* const DIALOG_SCREENS_STR = "screens";
static const char* const DIALOG_GEOMETRY_STR = "geometry";
static const char* const SETTINGS_SPLITTER_STR = "SettingsTabSplitter";
// In the filter's group: the tab shown last (int, default 0), the preview's
// split mode (int 0..4, default 0) and the parameters of the last accepted
// run (setting XML text of the whole map, default empty: the neutral setting).
static const char* const LAST_TAB_STR = "last tab";
static const char* const SPLIT_MODE_STR = "split mode";
static const char* const LAST_USED_STR = "last used";
