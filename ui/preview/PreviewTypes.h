#pragma once
// Small types shared by the filter dialog and its live preview.
#include <QMetaType>

// Why a redraw of the preview is asked for.
enum RedrawReason : int {
    RedrawTimerTick = 1,         // the dialog's 10 ms redraw timer
    RedrawViewChanged = 2,       // zoom, scroll, resize, recentring or a new image
    RedrawParametersChanged = 3  // a parameter, setting or split-mode change
};

// The preview's split view: 0 none; the unfiltered source in the top (1),
// left (2), bottom (3) or right (4) half.
using SPLITMODE = int;

Q_DECLARE_METATYPE(RedrawReason)
