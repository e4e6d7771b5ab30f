#pragma once
// What a loaded plug-in installs into the framework before its first run:
// the product's filter and its dialog. Each plug-in module defines it once;
// the entry calls it before the first selector that makes a run's state.
void InstallPluginFactories();
