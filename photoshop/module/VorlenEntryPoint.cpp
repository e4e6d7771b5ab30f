// The plug-in's one export: the host calls it for every selector.
#include <mutex>

#include "photoshop/PhotoshopSelectorHandler.h"
#include "photoshop/PluginStartup.h"

extern "C" __attribute__((visibility("default"))) void VorlenEntryPoint(int16_t selector, FilterRecord* filterRecord,
                                                                         intptr_t* data, int16_t* result)
{
    static std::once_flag installed;
    std::call_once(installed, &InstallPluginFactories);
    // Filter index 0: the product's only filter.
    FilterHandleSelector(selector, filterRecord, data, result, 0);
}
