// The deliverable's start-up: the product's filter and dialog.
#include "photoshop/PluginStartup.h"

#include "vorlen/Vorlen.h"

void InstallPluginFactories()
{
    InstallVorlenFilterFactory();
}
