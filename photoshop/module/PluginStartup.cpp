// The deliverable's start-up: the product's filter and its dialog, as the
// batch program installs them.
#include "photoshop/PluginStartup.h"

#include "ui/dialog/VorlenDialog.h"
#include "vorlen/Vorlen.h"

void InstallPluginFactories()
{
    InstallVorlenFilterFactory();
    // The framework's dialog factory: the product dialog, made ready by
    // FilterDialog::Init().
    InstallVorlenDialogFactory();
}
