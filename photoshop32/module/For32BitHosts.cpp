// What makes a loaded plug-in the one for 32-bit hosts: installed when the
// module is loaded, before the host's first selector call. No host is
// refused by its version; each run makes the 32-bit application object and
// host adapter; the final render runs detached from the host's event loop.
#include "filter/GeneralFilter.h"
#include "photoshop/PluginVariant.h"
#include "photoshop32/DetachedFinalRender.h"
#include "photoshop32/PhotoshopFilterApplication32.h"
#include "photoshop32/PhotoshopHostAdapter32.h"

namespace {

PhotoshopFilterApplication* MakeApplication(int& argc, char** argv)
{
    return new PhotoshopFilterApplication32(argc, argv);
}

PhotoshopHostAdapter* MakeAdapter()
{
    return new PhotoshopHostAdapter32();
}

[[maybe_unused]] const bool installed = [] {
    PluginVariant& variant = CurrentPluginVariant();
    variant.refusesOlderHosts = false;
    variant.makeApplication = &MakeApplication;
    variant.makeAdapter = &MakeAdapter;
    GeneralFilter::SetRenderFunction(&MVProcess32::ProcessImage);
    return true;
}();

} // namespace
