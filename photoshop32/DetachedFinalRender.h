#pragma once
// The final render of the plug-in for 32-bit hosts: the host's event loop
// keeps every native event for itself from the start of the render to its
// end, polling loop included (the loop still delivers Qt's posted events, so
// the adapter's blocking calls onto the GUI thread are served).
#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"

namespace MVProcess32 {

// MVProcess::ProcessImage, detached from the host's event loop on every path
// when the adapter is not the standalone program's. The result is the same.
MVResult ProcessImage(IHostAdapter* adapter, GeneralFilter* filter);

} // namespace MVProcess32
