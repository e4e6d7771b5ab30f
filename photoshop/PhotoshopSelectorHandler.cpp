/*
 * Turns the host's selector calls into a filter run: Start copies the mask, loads parameters and
 * may show the dialog, Continue renders, and Finish stores the parameters and deletes the state.
 * The dispatcher publishes the record and acquires the suites before it touches the run's state,
 * because the operations below read them through module statics. The state is made on the first
 * selector after the early checks and survives from call to call until DoFinish or a failed Init
 * removes it. Exceptions from creating the state, from Start and from Continue are turned into
 * result codes here, so they do not reach the host.
 */
#include "photoshop/PhotoshopSelectorHandler.h"

#include <new>

#include <QMessageBox>

#include "filter/GeneralFilter.h"
#include "filter/IHostAdapter.h"
#include "image/system/PlatformUtilities.h"
#include "photoshop/FilterGlobals.h"
#include "photoshop/MVCopyMask.h"
#include "photoshop/MVPhotoshopUtil.h"
#include "photoshop/PhotoshopHostAdapter.h"
#include "photoshop/PluginVariant.h"
#include "ui/app/BaseGraphicsApplication.h"

namespace {

// The most memory the plug-in tells the host it wants: 50 MiB.
constexpr int32_t kMaxSpace = 50 * 1048576;

// Ties a suite's name and version to the static pointer that receives it. The table ends with a
// null name, which is what the acquire and release loops stop on, so a new suite has to be added
// above that last row.
struct SuiteSlot
{
    const char* name;
    int32_t version;
    // Address of the module's suite pointer, not the suite itself; writing through it sets or
    // clears the static that the rest of the plug-in reads.
    const void** pointer;
};

// The suites in the order they are acquired and released.
SuiteSlot const* Suites()
{
    static const SuiteSlot table[] = {
        {kPSChannelPortsSuite, kPSChannelPortsSuiteVersion3, reinterpret_cast<const void**>(&s_SPChannelPorts)},
        {kPSDescriptorRegistrySuite, kPSDescriptorRegistrySuiteVersion,
         reinterpret_cast<const void**>(&s_SPRegistry)},
        {kPSActionDescriptorSuite, kPSActionDescriptorSuiteVersion,
         reinterpret_cast<const void**>(&s_PSActionDescriptor)},
        {kPSHandleSuite, kPSHandleSuiteVersion2, reinterpret_cast<const void**>(&s_PSHandleSuite)},
        {kPSColorSpaceSuite, kPSColorSpaceSuiteVersion1, reinterpret_cast<const void**>(&s_PSColorSpaceSuite)},
        {kASZStringSuite, kASZStringSuiteVersion1, reinterpret_cast<const void**>(&s_ASZStringSuite)},
        {nullptr, 0, nullptr},
    };
    return table;
}

// The host is older than this build supports: its 'vers' is major version
// 11 or below. Hosts of another kind, or that do not say, pass.
bool HostTooOld(FilterRecord const* record)
{
    if (!record || record->hostSig != kPhotoshopSignature || !record->propertyProcs ||
        !record->propertyProcs->getPropertyProc)
        return false;
    intptr_t version = 0;
    if (record->propertyProcs->getPropertyProc(kPhotoshopSignature, propVersion, 0, &version, nullptr) != noErr)
        return false;
    // The major version sits in the high 16 bits, so 11.x spans 0xB0000 to 0xBFFFF and is refused,
    // while 12.0 is 0xC0000 and passes.
    return version <= intptr_t(kVorlenNewestRefusedHostVersion);
}

// Deletes the run's state and forgets the record, as Finish does.
void TearDownRun()
{
    // The global is cleared before the delete, so code reached from the destructor sees no current
    // run. The record and the suites are still in place at that moment and go only afterwards.
    FilterGlobals* globals = gFilterGlobals;
    gFilterGlobals = nullptr;
    delete globals;
    gFilterRecord = nullptr;
    PhotoshopSelectorHandler::ReleaseSuites();
}

// The result code for the exception being handled.
int16_t ResultOfCurrentException()
{
    // Rethrows to sort the exception by type, so this may be called only from inside a catch
    // block; with no exception in flight, a bare throw ends the process.
    try {
        throw;
    } catch (std::bad_alloc const&) {
        return SelectorResult::OutOfMemory;
    } catch (...) {
        return SelectorResult::Error;
    }
}

} // namespace

// The early returns before the suites are acquired need no cleanup; any exit after that point must
// release them. The incoming value of *result is left alone for About and for selectors the switch
// does not know.
void FilterHandleSelector(int16_t selector, FilterRecord* filterRecord, intptr_t*, int16_t* result, int filterIndex)
{
    if (!result)
        return;
    // Runs before the About test, so a refused host gets an error for About too. A null record
    // counts as not too old here and is caught further down.
    if (CurrentPluginVariant().refusesOlderHosts && HostTooOld(filterRecord)) {
        *result = SelectorResult::Error;
        return;
    }
    if (selector == filterSelectorAbout)
        return;
    if (!filterRecord) {
        *result = SelectorResult::Error;
        return;
    }

    // Stored anew on each call that gets this far, and before AcquireSuites, which takes the basic
    // suite from it.
    gFilterRecord = filterRecord;
    PhotoshopSelectorHandler::AcquireSuites();
    MVPhotoshopUtil::Enable32BitCoordinates();
    // Its first call fills the table of the host's colour conversions.
    (void)MVPhotoshopUtil::Host_Can_Convert_Colors(0, 0);

    // Normally true once per run, at whichever selector comes first; later calls find the state
    // already there. An unknown selector also creates it, since the switch comes afterwards.
    if (!gFilterGlobals) {
        FilterGlobals* made = nullptr;
        try {
            made = new FilterGlobals();
        } catch (std::bad_alloc const&) {
            *result = SelectorResult::OutOfMemory;
            // This return skips the release at the end of the function, so the suites are given
            // back here.
            PhotoshopSelectorHandler::ReleaseSuites();
            return;
        } catch (...) {
            *result = SelectorResult::Error;
            PhotoshopSelectorHandler::ReleaseSuites();
            return;
        }
        // Published before Init runs, so code called from Init can already reach the state, and
        // TearDownRun can find it if Init throws.
        gFilterGlobals = made;
        try {
            made->Init(filterIndex);
        } catch (...) {
            // Nothing of a state that could not be made is kept: the next
            // selector starts clean.
            *result = SelectorResult::Error;
            TearDownRun();
            return;
        }
    }

    switch (selector) {
    case filterSelectorParameters:
        *result = SelectorResult::Success;
        break;
    case filterSelectorPrepare:
        if (!PhotoshopSelectorHandler::CheckRequirements()) {
            *result = SelectorResult::Stopped;
            break;
        }
        // The limit is only ever lowered: a host offering 200 MiB ends up with 52428800 bytes, one
        // offering 30 MiB keeps its own figure.
        if (filterRecord->maxSpace > kMaxSpace)
            filterRecord->maxSpace = kMaxSpace;
        *result = SelectorResult::Success;
        break;
    case filterSelectorStart: {
        int16_t answer;
        try {
            answer = PhotoshopSelectorHandler::DoStart();
        } catch (...) {
            // DoStart may have thrown halfway; the code is worked out while the exception is still
            // current, and the cleanup below then treats it like any other failed Start.
            // DoFinish's own result is dropped so that the host sees why Start failed.
            answer = ResultOfCurrentException();
        }
        *result = answer;
        // A Start that did not go on leaves no state behind.
        if (answer != SelectorResult::Success)
            PhotoshopSelectorHandler::DoFinish();
        break;
    }
    case filterSelectorContinue:
        try {
            *result = PhotoshopSelectorHandler::DoContinue();
        } catch (...) {
            *result = ResultOfCurrentException();
        }
        break;
    case filterSelectorFinish:
        *result = PhotoshopSelectorHandler::DoFinish();
        break;
    default:
        break;
    }
    // After a Finish or a failed Start the suites are already released and their pointers null, so
    // this second call does nothing.
    PhotoshopSelectorHandler::ReleaseSuites();
}

void PhotoshopSelectorHandler::AcquireSuites()
{
    s_SPBasic = gFilterRecord ? gFilterRecord->sSPBasic : nullptr;
    // Each slot is nulled first, even without a basic suite, so no pointer from an earlier call
    // can linger. One refused suite does not stop the others from being acquired.
    for (SuiteSlot const* slot = Suites(); slot->name; ++slot) {
        *slot->pointer = nullptr;
        if (!s_SPBasic || !s_SPBasic->AcquireSuite)
            continue;
        const void* suite = nullptr;
        if (s_SPBasic->AcquireSuite(slot->name, slot->version, &suite) == kSPNoError)
            *slot->pointer = suite;
    }
}

void PhotoshopSelectorHandler::ReleaseSuites()
{
    for (SuiteSlot const* slot = Suites(); slot->name; ++slot) {
        // A null slot was refused or already released. Skipping it keeps releases matched one to
        // one with successful acquisitions.
        if (!*slot->pointer)
            continue;
        if (s_SPBasic && s_SPBasic->ReleaseSuite)
            s_SPBasic->ReleaseSuite(slot->name, slot->version);
        *slot->pointer = nullptr;
    }
}

bool PhotoshopSelectorHandler::CheckRequirements()
{
    // The oldest system the plug-in was built for.
    if (SystemVersionNumberAtLeast(2, 6, 0))
        return true;
    DisplayErrorMessage(
        tr("This program only works with Linux 2.6 and later.  Please check the published system requirements."));
    return false;
}

void PhotoshopSelectorHandler::DisplayErrorMessage(QString const& text)
{
    // The run's state or its adapter may be missing, for example before a run exists; the box then
    // opens without a parent.
    QWidget* parent = gFilterGlobals && gFilterGlobals->adapter ? gFilterGlobals->adapter->GetHostWindow() : nullptr;
    BaseGraphicsApplication* app = BaseGraphicsApplication::Instance();
    const QString title = app ? app->GetProductName() : QStringLiteral("Vorlen 2");
    QMessageBox::critical(parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

// The checks run in order and the first failure decides the message. It reads gFilterRecord
// without a null test, so it needs a current selector call.
bool PhotoshopSelectorHandler::CanProcess(IGeneralFilter* filter, IntRect const& maskRect, bool maskCoversWhole,
                                          bool quiet)
{
    FilterRecord const& r = *gFilterRecord;
    const auto refuse = [quiet](QString const& message) {
        if (!quiet)
            DisplayErrorMessage(message);
        return false;
    };
    // The two colour mode refusals return directly instead of through refuse, so they show no
    // message.
    if ((r.imageMode == plugInModeCMYKColor || r.imageMode == plugInModeCMYK64) && !filter->SupportsCMYK())
        return false;
    if ((r.imageMode == plugInModeGrayScale || r.imageMode == plugInModeGray16 || r.imageMode == plugInModeGray32) &&
        !filter->SupportsGrayscale())
        return false;
    const Vector2<int> minimum = filter->GetMinimumSelectionSize();
    // The minimum counts only when both sides are positive. With a minimum of 64 x 64, a mask of
    // 100 x 40 is refused because of its height alone.
    if (minimum.x > 0 && minimum.y > 0 && (maskRect.Width() < minimum.x || maskRect.Height() < minimum.y))
        return refuse(tr("This filter requires the selection to be at least %1 x %2 pixels.  Please make a larger "
                         "selection and run the filter again.")
                          .arg(minimum.x)
                          .arg(minimum.y));
    if (filter->RequiresExplicitSelection() && !MVPhotoshopUtil::SelectionExists())
        return refuse(tr("This filter requires a selection."));
    if (filter->RequiresShape() && !MVPhotoshopUtil::SelectionExists() && !MVPhotoshopUtil::LayerWithoutSelection())
        return refuse(tr("This filter requires a selection or a layer with transparency.  The selection or the "
                         "object in a layer should not take up the entire layer."));
    // Both conditions are needed: a mask whose rectangle spans the layer still passes when
    // maskCoversWhole is false.
    if (filter->RequiresShape() && MVPhotoshopUtil::LayerArea().EnclosedBy(maskRect) && maskCoversWhole)
        return refuse(tr("Please make a selection or an object in a layer that does not take up the entire layer."));
    // Differing input and output alpha is treated like the protected filter cases, with the same
    // message.
    if (r.filterCase == filterCaseProtectedTransparencyNoSelection ||
        r.filterCase == filterCaseProtectedTransparencyWithSelection ||
        MVPhotoshopUtil::In_Alpha(&r) != MVPhotoshopUtil::Out_Alpha(&r))
        return refuse(tr("This filter requires editable transparency.  Please turn off Lock Transparent Pixels in "
                         "the Layers palette."));
    if (r.isFloating || r.filterCase == filterCaseFloatingSelection)
        return refuse(tr("This filter requires a selection or some opaque pixels in the current layer."));
    return true;
}

// Any answer other than Success makes the dispatcher call DoFinish at once, so the early returns
// here leave the cleanup to it.
int16_t PhotoshopSelectorHandler::DoStart()
{
    FilterGlobals& globals = *gFilterGlobals;
    IGeneralFilter* filter = globals.filter;
    if (!MVPhotoshopUtil::Verify_Host_Capabilities(false))
        return SelectorResult::Stopped;

    const bool autoSelects = filter->SupportsAutoSelecting();
    const int maskResult =
        MVCopyMask::CopyWholeMask(globals.mask, autoSelects, globals.autoSelecting, globals.coversWhole);
    if (maskResult != 0)
        return int16_t(maskResult);

    {
        // Both sources fill one map, the parameter block first and the scripting system second,
        // and the filter takes the result in one step.
        FilterParametersMap stored;
        ReadParametersFromHostParameterBlock(stored);
        ReadParametersFromHostScriptingSystem(stored);
        (void)filter->UseTheseParameters(stored);
        // Set last: if reading throws, this line is not reached, and DoFinish insists on the flag
        // before it writes anything back.
        globals.parametersRead = true;
    }

    gFilterRecord->autoMask = 0;
    const bool showDialog = MVPhotoshopUtil::ShowUserInterface() && !globals.applyingInNewLayer;
    const IntRect maskRect = globals.mask ? globals.mask->rect : IntRect(0, 0, 0, 0);
    if (!CanProcess(filter, maskRect, globals.coversWhole, !showDialog))
        return SelectorResult::Stopped;

    int answer = 0;
    if (showDialog) {
        MVPhotoshopUtil::Watch_Cursor_Active(gFilterRecord, false);
        answer = filter->RunUserInterface();
        // A cancelled dialog answers non-zero and so clears the flag, which keeps DoFinish from
        // storing parameters. Without a dialog the flag keeps its earlier value.
        globals.writeParams = answer == 0;
    }

    // Read back after the dialog, so the new layer choice is the one the user left there.
    FilterParametersMap current;
    (void)filter->GetCurrentParameters(current);
    const bool newLayer = current.GetParameter<bool>(ParameterKeys::NewLayer);
    if (!MVPhotoshopUtil::OutputOnNewLayerAvailable()) {
        globals.outputOnNewLayer = false;
        if (answer == 0)
            MVPhotoshopUtil::StillWorking();
        else
            MVPhotoshopUtil::ClearImageRequests();
    } else if (answer != 0) {
        globals.outputOnNewLayer = false;
        MVPhotoshopUtil::ClearImageRequests();
    } else {
        // Reached only when the host can output on a new layer and the dialog was accepted or not
        // shown; DoContinue then skips rendering if the parameter is set.
        globals.outputOnNewLayer = newLayer;
        MVPhotoshopUtil::StillWorking();
    }
    return int16_t(answer);
}

int16_t PhotoshopSelectorHandler::DoContinue()
{
    // Nothing is asked of the host once Continue leaves, whichever way.
    struct ClearOnExit
    {
        // A destructor covers the early returns and an exception from Render alike.
        ~ClearOnExit() { MVPhotoshopUtil::ClearImageRequests(); }
    } clear;
    MVPhotoshopUtil::ClearImageRequests();
    FilterGlobals& globals = *gFilterGlobals;
    // The companion automation plug-in puts the output on a new layer.
    if (globals.outputOnNewLayer)
        return SelectorResult::Success;
    const int answer = globals.filter->Render();
    // In this mode the two failures are explained to the user here and become Stopped; other
    // answers pass through unchanged, and exceptions go to the dispatcher instead.
    if (globals.applyingInNewLayer && (answer == MVResult::OutOfMemory || answer == MVResult::Error)) {
        DisplayErrorMessage(answer == MVResult::OutOfMemory
                                ? tr("The filter ran out of available memory while rendering the effect.")
                                : tr("A general error occurred while rendering the effect."));
        return SelectorResult::Stopped;
    }
    return int16_t(answer);
}

// Serves both the Finish selector and a Start that failed. Writing must come before TearDownRun,
// which deletes the filter, forgets the record and releases the suites.
int16_t PhotoshopSelectorHandler::DoFinish()
{
    int16_t answer = SelectorResult::Success;
    FilterGlobals* globals = gFilterGlobals;
    if (globals && globals->writeParams && globals->parametersRead && globals->filter) {
        try {
            FilterParametersMap current;
            if (globals->filter->GetCurrentParameters(current) == 0) {
                WriteParametersToHostScriptingSystem(current);
                WriteParametersToHostParameterBlock(current);
            }
        } catch (std::bad_alloc const&) {
            // Running out of memory is reported, other exceptions leave the answer at Success, and
            // in both cases the teardown below still runs.
            answer = SelectorResult::OutOfMemory;
        } catch (...) {
        }
    }
    TearDownRun();
    return answer;
}
