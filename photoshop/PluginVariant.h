#pragma once
// Where the plug-in for 32-bit hosts differs inside the units it shares with
// the plug-in for 64-bit hosts: it refuses no host by its version, and its
// runs make an application object and a host adapter of their own. The
// 32-bit module installs its forms when it is loaded; the plug-in for 64-bit
// hosts and the tests keep the defaults.
class PhotoshopFilterApplication;
class PhotoshopHostAdapter;

struct PluginVariant
{
    // The dispatcher refuses hosts older than the 64-bit build supports.
    bool refusesOlderHosts = true;
    // Null: a PhotoshopFilterApplication, a PhotoshopHostAdapter.
    PhotoshopFilterApplication* (*makeApplication)(int& argc, char** argv) = nullptr;
    PhotoshopHostAdapter* (*makeAdapter)() = nullptr;
};

// The plug-in's one variant record.
inline PluginVariant& CurrentPluginVariant()
{
    static PluginVariant variant;
    return variant;
}
