#pragma once
// The state of one filter run inside the host, from the first selector of
// the run to Finish: the run's Qt application object, the host adapter, the
// filter object, the whole-image selection mask and the decisions that Start
// hands on to Continue and Finish. Made, used and destroyed on the host's
// main thread.
#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "photoshop/HostApplicationEvents.h"

class IGeneralFilter;
class MVImageBuffer;
class PhotoshopFilterApplication;
class PhotoshopHostAdapter;

class FilterGlobals
{
public:
    // Saves the host's application-event handlers, then makes the run's
    // application object. Throws std::bad_alloc when memory runs out.
    FilterGlobals();
    // Mask, filter, adapter, then the application; the saved handlers are
    // put back after the application is gone. Every member may be null.
    ~FilterGlobals();
    FilterGlobals(FilterGlobals const&) = delete;
    FilterGlobals& operator=(FilterGlobals const&) = delete;

    // Makes the adapter and the filter; throws FilterGlobalsInitException
    // when either cannot be made.
    void Init(int filterIndex);

    IGeneralFilter* filter = nullptr;           // destroyed with DeleteGeneralFilter
    PhotoshopHostAdapter* adapter = nullptr;
    MVImageBuffer* mask = nullptr;              // the whole-image mask, built at Start
    bool coversWhole = false;                   // every sample of the mask is fully selected
    bool autoSelecting = false;                 // the mask came from the layer's transparency
    bool outputOnNewLayer = false;              // the output goes to a new layer
    bool applyingInNewLayer = false;            // the run is the companion plug-in's
    bool writeParams = true;                    // Finish stores the parameters
    // Start read the stored parameters into the filter: only then does
    // Finish store them, so that a Start that failed before reading never
    // replaces what the host holds with defaults.
    bool parametersRead = false;
    int32_t argc = 1;                           // the application keeps a reference
    boost::shared_ptr<PhotoshopFilterApplication> application;

private:
    struct SavedHandler
    {
        bool saved = false;
        IHostApplicationEvents::Handler handler = nullptr;
        void* referenceConstant = nullptr;
    };
    SavedHandler quitHandler;
    SavedHandler openDocumentsHandler;
};
