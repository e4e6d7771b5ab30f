#pragma once
// Keys of the preferences (the application's QSettings) shared by the units
// that read or write them.

// int 0..100, default 50: how much memory the final render's blocks may use
// (more memory, fewer and larger blocks).
static const char* const SPEED_FAVOR_FACTOR_STR = "Favor Speed Factor";

// The group of the filter dialog's preferences; the per-filter ones lie in a
// group named by the filter's internal name inside it.
static const char* const FILTER_DIALOG_GROUP = "FilterDialog";
// Text (a folder path) in the filter's group, default empty (the documents
// folder is offered then): where the last setting was exported to.
static const char* const FOLDER_FOR_EXPORT_STR = "Export Folder";
