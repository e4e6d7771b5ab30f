#pragma once
// The plug-in's answer to the host's selectors. The exported entry forwards
// every call to FilterHandleSelector, which refuses hosts older than this
// build needs, holds the host suites for the length of the call, creates the
// run's state (FilterGlobals) on the first selector that needs it and hands
// the selector to the static operations of PhotoshopSelectorHandler. All
// state lives in the module statics below; the host's data slot is never
// used. Everything runs on the host's main thread.
#include <cstdint>
#include <exception>

#include <QObject>
#include <QString>

#include "filter/base/FilterParameters.h"
#include "image/geometry/IntRect.h"
#include "photoshop/PluginHostInterface.h"

class FilterGlobals;
class IGeneralFilter;

// The record of the current selector call; null between calls of a run
// only after Finish.
extern FilterRecord* gFilterRecord;
// The state of the current run, null between runs.
extern FilterGlobals* gFilterGlobals;

// The host's suites, held only while a selector call runs; each is null when
// the host refused it.
extern SPBasicSuite* s_SPBasic;
extern PSChannelPortsSuite3 const* s_SPChannelPorts;
extern PSDescriptorRegistryProcs const* s_SPRegistry;
extern PSActionDescriptorProcs const* s_PSActionDescriptor;
extern PSHandleSuite2 const* s_PSHandleSuite;
extern PSColorSpaceSuite1 const* s_PSColorSpaceSuite;
extern ASZStringSuite const* s_ASZStringSuite;

// The host result codes of a selector.
namespace SelectorResult {
constexpr int16_t Success = 0;
constexpr int16_t Stopped = 1;     // cancelled, or the user was already told
constexpr int16_t Error = -1;
constexpr int16_t OutOfMemory = -108;
} // namespace SelectorResult

// Thrown by FilterGlobals::Init when the filter cannot be created.
class FilterGlobalsInitException : public std::exception
{
};

// The dispatcher of every selector; data is neither read nor written.
void FilterHandleSelector(int16_t selector, FilterRecord* filterRecord, intptr_t* data, int16_t* result,
                          int filterIndex);

class PhotoshopSelectorHandler : public QObject
{
    Q_OBJECT

public:
    PhotoshopSelectorHandler() = delete;

    static void AcquireSuites();
    static void ReleaseSuites();
    // The running system meets the published requirements; otherwise the
    // user is told and false comes back.
    static bool CheckRequirements();

    static int16_t DoStart();
    static int16_t DoContinue();
    static int16_t DoFinish();
    // Whether the filter can run on the current layer and selection; shows
    // why not unless quiet.
    static bool CanProcess(IGeneralFilter* filter, IntRect const& maskRect, bool maskCoversWhole, bool quiet);
    // A critical message box titled with the product's name, one OK button.
    static void DisplayErrorMessage(QString const& text);

    // Parameter storage in the host: the parameter block (the record's
    // parameters handle) and the scripting descriptor.
    static void ReadParametersFromHostParameterBlock(FilterParametersMap& map);
    static void WriteParametersToHostParameterBlock(FilterParametersMap& map);
    static void ReadParametersFromHostScriptingSystem(FilterParametersMap& map);
    static void WriteParametersToHostScriptingSystem(FilterParametersMap& map);
    static void WriteNewLayerParametersToHostScriptingSystem(FilterParametersMap& map, PIActionDescriptor descriptor);
};
