#pragma once
// Whether the space bar is held down in the filter dialog. While it is, the
// preview shows the unfiltered image and no focus region reacts to the
// pointer. The flag lives on the application object, which sits above this
// library, so the application installs a query function here; without one the
// space bar counts as released.

namespace SpaceBarState {

using Query = bool (*)();

// Installs the query (null removes it). Safe to call from any thread.
void SetQuery(Query query);

// The installed query's answer, false when none is installed.
bool IsHeld();

}
