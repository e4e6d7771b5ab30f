// The plug-in's module statics: all null at load.
#include "photoshop/PhotoshopSelectorHandler.h"

// Shared by the module's units: PhotoshopHostAdapter32's colour correction tests it for null and
// leaves its output untouched while no record is set.
FilterRecord* gFilterRecord = nullptr;
FilterGlobals* gFilterGlobals = nullptr;

SPBasicSuite* s_SPBasic = nullptr;
PSChannelPortsSuite3 const* s_SPChannelPorts = nullptr;
PSDescriptorRegistryProcs const* s_SPRegistry = nullptr;
PSActionDescriptorProcs const* s_PSActionDescriptor = nullptr;
PSHandleSuite2 const* s_PSHandleSuite = nullptr;
PSColorSpaceSuite1 const* s_PSColorSpaceSuite = nullptr;
ASZStringSuite const* s_ASZStringSuite = nullptr;
