#pragma once
// A stand-in for the image editor that loads the filter plug-in and plays
// the host: one layer of 8-, 16- or 32-bit samples (colour planes, then an
// optional transparency plane, then other planes) with an optional 8-bit
// selection, a filter record over it, every callback of the record and the
// suites the plug-in asks for. It drives runs selector by selector.
//
// Requests are served the way the editor serves them: advanceState first
// takes the output block handed out at the previous advance, then delivers
// what the record asks for (input planes at the sampling rate, point-sampled
// at (x * rate, y * rate); the output block, holding the current output;
// the selection at its rate), each clipped to the layer, rows padded with
// bytes that are never samples. Buffers, handles, descriptors and texts are
// counted so that leaks show; every callback checks that it runs on the
// thread that made the host and fails the test when it does not.
//
// Modal windows that the plug-in opens while a selector runs (the filter
// dialog, message boxes) are answered through the host: the dialog is
// accepted or cancelled as the run's options say, message boxes are noted
// and closed with OK. The plug-in owns the Qt application object, so test
// programs that use this host make none of their own
// (VorlenTestWantsApplication answers false).
//
// One host exists at a time (the callbacks find it through a static).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "photoshop/PluginHostInterface.h"
#include "photoshop32/OffscreenGraphicsWorld.h"

class QDialog;
class QObject;

class PluginTestHost
{
public:
    // The layer and its selection. Samples are interleaved: colour planes,
    // the transparency plane when there is one, then the other planes; a
    // row holds width pixels with no padding.
    struct Document
    {
        int32_t width = 0;
        int32_t height = 0;
        int16_t depth = 8;                  // 8, 16 or 32 (float) bits a sample
        int16_t imageMode = plugInModeRGBColor;
        int16_t colourPlanes = 3;
        bool transparency = false;
        int16_t nonLayerPlanes = 0;
        // The whole document; (0, 0) means the layer's size.
        int32_t wholeWidth = 0;
        int32_t wholeHeight = 0;
        std::vector<uint8_t> samples;       // width * height * Planes() * depth / 8 bytes
        std::vector<uint8_t> selection;     // width * height bytes, 0..255; empty: no selection

        int Planes() const { return colourPlanes + (transparency ? 1 : 0) + nonLayerPlanes; }
        int BytesPerSample() const { return depth / 8; }
        // One sample as a number (8 or 16 bit, or float).
        double Sample(int x, int y, int plane) const;
    };

    // A value held by a descriptor: bool, int, double or text (QString).
    using DescriptorEntries = std::vector<std::pair<DescriptorKeyID, QVariant>>;

    enum class DialogAnswer { Accept, Cancel };

    struct RunOptions
    {
        bool callParameters = true;          // the editor skips it when it repeats a filter
        DialogAnswer dialog = DialogAnswer::Accept;
        // Called with the dialog before it is answered (may change its controls).
        std::function<void(QDialog&)> onDialog;
    };

    struct RunResults
    {
        int16_t parameters = 0;
        int16_t prepare = 0;
        int16_t start = 0;
        std::vector<int16_t> continues;      // one per Continue call
        int16_t finish = 0;
        bool finishCalled = false;
        // Wall time of each selector call, in seconds: Parameters and
        // Prepare, Start, every Continue with the host's advance before it,
        // Finish.
        double setupSeconds = 0, startSeconds = 0, continueSeconds = 0, finishSeconds = 0;
        // The run's outcome: the first non-zero result, else 0.
        int16_t Final() const;
    };

    PluginTestHost();
    ~PluginTestHost();
    PluginTestHost(PluginTestHost const&) = delete;
    PluginTestHost& operator=(PluginTestHost const&) = delete;

    // --- The plug-in ------------------------------------------------------
    // Loads the plug-in (once per path for the process: dlopen with
    // RTLD_NOW | RTLD_LOCAL, never unloaded) and finds its entry point.
    // False, with the test failed, when that does not work.
    bool Load(QString const& path);
    // One selector call; answers the result the plug-in wrote (the result
    // slot starts at resultUnwritten). Runs the modal-window driver while
    // the call runs and checks that no suite is held when it returns.
    int16_t Call(int16_t selector);
    static constexpr int16_t resultUnwritten = 0x7777;
    // A whole run as the editor makes it: Parameters (unless skipped),
    // Prepare, Start; after a Start of 0, Continue while the record asks
    // for anything (at most 1000 times) and then Finish, also after a
    // Continue that failed.
    RunResults Run(RunOptions const& options);
    RunResults Run() { return Run(RunOptions{}); }

    // --- The document -----------------------------------------------------
    // Sets the layer and the record's image fields. filterCase follows the
    // document (flat or transparent layer, with or without selection) unless
    // set afterwards; the filter rectangle is the selection's bounding box
    // of its non-zero samples, or the whole layer.
    void SetDocument(Document const& document);
    Document const& Input() const { return document; }
    // The layer as the plug-in left it (the output starts as the input).
    std::vector<uint8_t> const& Output() const { return output; }
    // One sample of the input or output, as an integer (8 or 16 bit) or float.
    double InputSample(int x, int y, int plane) const;
    double OutputSample(int x, int y, int plane) const;
    // Makes a document whose samples follow value(x, y, plane); 16-bit
    // samples are 0..32768, float ones 0..1.
    static Document MakeDocument(int width, int height, int16_t depth, int colourPlanes, bool transparency,
                                 std::function<double(int x, int y, int plane)> const& value);

    // --- The record -------------------------------------------------------
    FilterRecord& Record() { return record; }
    // Leaves the callback (or the big-document data, the suites) out of the record.
    void RemoveBigDocumentData();
    intptr_t DataSlot() const { return dataSlot; }

    // --- Properties -------------------------------------------------------
    // The host's 'vers'; without one the property is undefined.
    void SetHostVersion(int32_t version) { hostVersion = version; hasHostVersion = true; }
    void ClearHostVersion() { hasHostVersion = false; }
    void SetPlayingAction(bool playing) { playingAction = playing; }
    // The document name as UTF-16 units handed out with the 'unnm' property
    // (a terminating zero is added); without one the property is undefined.
    void SetDocumentName(QString const& name);
    void SetDocumentNameUnits(std::vector<ASUnicode> const& unitsWithTerminator);
    void ClearDocumentName() { documentName.reset(); }
    // Every value set for 'wtch', in order.
    std::vector<intptr_t> const& WatchCursorSettings() const { return watchSettings; }
    int PropertyCalls() const { return propertyCalls; }

    // --- Parameter block --------------------------------------------------
    // Replaces the record's parameters with a host handle holding bytes.
    void SetParameterBlock(QByteArray const& bytes);
    // A handle whose master pointer is null (purged memory).
    void SetPurgedParameterBlock();
    void ClearParameterBlock();
    // The bytes of the record's parameters; null QByteArray when there is none.
    QByteArray ParameterBlock() const;

    // --- Scripting --------------------------------------------------------
    // Gives the record descriptor parameters (playInfo as given) holding a
    // descriptor with these entries (none: no descriptor handle).
    void SetDescriptorParameters(int16_t playInfo, DescriptorEntries const& entries, bool withDescriptor = true);
    void RemoveDescriptorParameters();
    // The entries of the descriptor the record now holds; empty when none.
    DescriptorEntries Descriptor() const;
    bool HasDescriptorHandle() const;
    // A descriptor kept in the registry under key.
    void Register(std::string const& key, DescriptorEntries const& entries);
    void Unregister(std::string const& key);
    // Registry look-ups made, by key.
    std::map<std::string, int> const& RegistryLookups() const { return registryLookups; }
    // The registry's Get answers this error for every key.
    void FailRegistryLookups(OSErr error) { registryError = error; }

    // --- Suites -----------------------------------------------------------
    // The basic suite refuses this suite from now on.
    void RefuseSuite(std::string const& name) { refusedSuites.insert(name); }
    void RemoveBasicSuite() { record.sSPBasic = nullptr; }
    // Acquisitions by suite name since the host was made.
    std::map<std::string, int> const& SuiteAcquisitions() const { return suiteAcquisitions; }
    int SuitesHeld() const;

    // --- Requests and callbacks --------------------------------------------
    struct Advance
    {
        VRect inRect, outRect, maskRect;   // as requested (before clipping)
        int inLoPlane, inHiPlane, outLoPlane, outHiPlane;
        int inputRate, maskRate;           // integer rates
    };
    std::vector<Advance> const& Advances() const { return advances; }
    // The nth advance from now (1 = the next) answers error and delivers nothing.
    void FailAdvance(int n, OSErr error);
    // abortProc answers true from its nth call on (0: never).
    void AbortFromCall(int n) { abortFrom = n; }
    int AbortCalls() const { return abortCalls; }
    std::vector<std::pair<int32_t, int32_t>> const& ProgressReports() const { return progress; }

    // Buffers: allocations fail from the nth call from now (0: never).
    void FailBufferFromCall(int n) { bufferFailFrom = n == 0 ? 0 : bufferCalls + n; }
    // New buffers are filled with 0xCD, so that a sample read before it is
    // written shows; a benchmark that measures the plug-in rather than its
    // host turns this off.
    bool fillBuffers = true;
    int LiveBuffers() const { return int(buffers.size()); }
    int BufferAllocations() const { return bufferCalls; }
    // Handles live other than those the record holds (the parameters and
    // the descriptor): what the plug-in leaked or still holds.
    int LeakedHandles() const;
    int LiveHandles() const { return int(handles.size()); }
    int LiveDescriptors() const { return int(descriptors.size()); }
    int LiveZStrings() const { return int(zstrings.size()); }
    // Fails the test when a buffer, a handle other than the record's, a
    // descriptor or a text is still live (what), then forgets nothing.
    void ExpectNoLeaks(char const* what) const;

    // Colour services. conversions lists the (source, result) pairs the host
    // converts; all of RGB, Gray and CMYK by default.
    std::set<std::pair<int, int>> conversions;
    // The answer to a colour choice: error (noErr: chosen), the space chosen
    // and its components.
    struct Choice
    {
        OSErr error = userCanceledErr;
        int16_t space = plugIncolorServicesRGBSpace;
        int16_t components[4] = {0, 0, 0, 0};
    };
    Choice choice;
    int ColorServicesCalls() const { return colorCalls; }
    // The host's own conversion of four components (what the tests expect
    // from a host conversion); false for a pair it does not convert.
    bool HostConvert(int source, int result, int16_t const in[4], int16_t out[4]) const;

    // Display pixels: each 8-bit sample c is drawn as displayMap(c).
    std::function<uint8_t(uint8_t)> displayMap;
    void FailDisplayPixels(bool fail) { displayFails = fail; }
    // Called without a platform context, displayPixels draws into the
    // current port that this answers: the plug-in's VorlenCurrentPortPixels
    // when it exports one (Load finds it), or what a test sets.
    using PortPixelsProc = OffscreenPortPixels const* (*)();
    PortPixelsProc currentPortPixels = nullptr;
    int DisplayPixelsCalls() const { return displayCalls; }

    // Titles of the dialogs and texts of the message boxes answered, in order.
    QStringList const& DialogsShown() const { return dialogsShown; }
    QStringList const& MessagesShown() const { return messagesShown; }
    // Called first in every callback with the callback's name: what a test
    // watches while the plug-in works.
    std::function<void(char const* callback)> onCallback;

    // Callbacks that came from another thread than the host's.
    int ForeignThreadCalls() const { return foreignThreadCalls; }

    // The host being called back (one at a time).
    static PluginTestHost* Current();
    // Starts answering modal windows in the running application (Call does
    // it for every selector; in-process tests call it themselves).
    void StartModalDriver();

private:
    struct HandleBlock;
    struct BufferBlock;
    struct HostDescriptor;
    struct HostZString;
    struct Delivered;

    friend struct PluginTestHostCallbacks;

    void CheckThread(char const* callback);
    OSErr AdvanceState();
    void CommitOutput();
    void ReleaseDelivered();
    VRect RequestRect(Rect16 const& small, VRect const* big) const;
    void SetDeliveredRect(Rect16& small, VRect* big, VRect const& rect);
    bool Using32Bit() const;
    void UpdateRecordFromDocument();
    void DriveModalWindows();
    double SampleAt(std::vector<uint8_t> const& data, int x, int y, int plane) const;

    Handle NewHandle(int32_t size);
    void DisposeHandle(Handle h);
    HandleBlock* FindHandle(Handle h) const;
    QByteArray SerializeDescriptor(DescriptorEntries const& entries) const;
    bool ParseDescriptor(QByteArray const& bytes, DescriptorEntries& entries) const;
    HostDescriptor* NewDescriptor(DescriptorEntries const& entries);
    HostDescriptor* FindDescriptor(PIActionDescriptor d) const;
    HostZString* NewZString(QString const& text);
    HostZString* FindZString(ASZString z) const;

    std::thread::id mainThread;
    VorlenEntryPointProc entry = nullptr;
    Document document;
    std::vector<uint8_t> output;

    FilterRecord record{};
    BigDocumentStruct bigDocument{};
    PIDescriptorParameters descriptorParameters{};
    BufferProcs bufferProcs{};
    HandleProcs handleProcs{};
    PropertyProcs propertyProcs{};
    SPBasicSuite basicSuite{};
    intptr_t dataSlot = 0;

    // Properties.
    bool hasHostVersion = false;
    int32_t hostVersion = 0;
    bool playingAction = false;
    std::unique_ptr<std::vector<ASUnicode>> documentName;
    std::vector<intptr_t> watchSettings;
    int propertyCalls = 0;

    // Requests.
    std::vector<Advance> advances;
    std::map<int, OSErr> advanceFailures; // advance number -> error
    std::unique_ptr<Delivered> delivered;
    int abortFrom = 0;
    int abortCalls = 0;
    std::vector<std::pair<int32_t, int32_t>> progress;
    int colorCalls = 0;
    bool displayFails = false;
    int displayCalls = 0;

    // Counted objects.
    std::map<Handle, std::unique_ptr<HandleBlock>> handles;
    std::map<BufferID, std::unique_ptr<BufferBlock>> buffers;
    std::map<PIActionDescriptor, std::unique_ptr<HostDescriptor>> descriptors;
    std::map<ASZString, std::unique_ptr<HostZString>> zstrings;
    int bufferCalls = 0;
    int bufferFailFrom = 0;

    // Suites.
    std::set<std::string> refusedSuites;
    std::map<std::string, int> suiteAcquisitions;
    std::map<std::string, int> suitesHeld;
    std::map<std::string, DescriptorEntries> registry;
    std::map<std::string, int> registryLookups;
    OSErr registryError = noErr;

    // Modal windows.
    RunOptions dialogOptions;
    QPointer<QObject> modalDriver;
    QStringList dialogsShown;
    QStringList messagesShown;
    int foreignThreadCalls = 0;
    int grabbed = 0;
};
