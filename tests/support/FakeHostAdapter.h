#pragma once
// A host adapter over an in-memory image of any depth (1, 2, 4 or 8 bytes a
// value) for engine and host tests: a settable selection mask, scripted
// CheckAbort answers and result codes, and a log of every call with the
// thread that made it.
//
// The output starts as a copy of the input. Settings are made before the
// adapter is used; the log, the memory blocks and the progress list are safe
// to use from any thread.
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include "filter/IHostAdapter.h"

class FakeHostAdapter : public IHostAdapter
{
public:
    struct Call
    {
        // The IHostAdapter method's name; the 8-bit image form of the scaled
        // read is logged as "ReadScaledInputPixels8".
        QString operation;
        QThread* thread;   // the calling thread
        IntRect rect;      // the pixel area of pixel calls, else empty
    };

    // Answers a pixel call by its call number (1 for the first call of that
    // operation); 0 lets the call do its work.
    using ResultScript = std::function<int(int call)>;
    // Answers CheckAbort by its call number (1 for the first call).
    using AbortScript = std::function<bool(int call)>;
    // Converts between two different spaces; returns false when it cannot
    // (the output is then left as it was).
    using ColorConverter = std::function<bool(ColorSpace from, short const* in, ColorSpace to, short* out)>;

    // An image over layerArea with bytesPerChannel bytes a value, filled with
    // DefaultSample.
    FakeHostAdapter(PixelOrganization const& organization, int bytesPerChannel, IntRect const& layerArea);
    ~FakeHostAdapter() override;

    // A deterministic pattern within the range of the depth.
    static double DefaultSample(int x, int y, int c, int bytesPerChannel);
    // Full scale of a depth: 255, 32768 or 1.
    static double FullScale(int bytesPerChannel);

    // --- the image ---
    void FillInput(std::function<double(int x, int y, int c)> const& value);
    void SetInputValue(int x, int y, int c, double value);
    double InputValue(int x, int y, int c) const;
    double OutputValue(int x, int y, int c) const;
    MVImageBuffer& InputBuffer() { return *input; }
    MVImageBuffer& OutputBuffer() { return *output; }

    // --- the selection ---
    // A mask over box (the selection bounding box from then on), values at
    // the host's full scale (255 for 8-bit, 32768 for 16-bit, 1 for float).
    void SetMask(IntRect const& box, std::function<double(int x, int y)> const& value);
    void ClearMask();
    double MaskValue(int x, int y) const;

    // --- scripting ---
    void ScriptResult(QString const& operation, ResultScript script);
    // Every call of operation from call number fromCall on returns code.
    void FailFrom(QString const& operation, int code, int fromCall = 1);
    void ScriptCheckAbort(AbortScript script);
    // CheckAbort answers true from its nth call on.
    void AbortFromCheck(int n);
    // CheckAbort answers true from now on; callable from any thread.
    void RequestAbort() { abortRequested.store(true); }
    void SetColorConverter(ColorConverter converter) { colorConverter = std::move(converter); }
    // What PickColor answers: a code, and for 0 the picked colour.
    void SetPickColorAnswer(int code, ColorSpace space = ColorSpace_RGB, short const* components = nullptr);
    void SetForegroundColor(ColorSpace space, short const* components);
    void SetBackgroundColor(ColorSpace space, short const* components);

    // --- facts of the run ---
    int bytesPerChannelAnswer;       // what GetBytesPerChannel answers
    IntRect documentArea;
    QString documentName = QStringLiteral("Test Image");
    QString generalFilterDir;
    QString supportFilesDir;
    QString bundleIdentifier = QStringLiteral("com.morvane.vorlen2");
    QWidget* hostWindow = nullptr;
    WId hostWindowID = 0;
    bool selectionExistsOverride = false; // answer selectionExists instead of "a mask is set"
    bool selectionExists = false;
    bool autoSelecting = false;
    bool applyingInNewLayer = false;
    bool outputOnNewLayerAvailable = false;
    bool scripted = false;
    bool standAlone = false;
    int numberOfFiles = 1;
    int currentFile = 0;
    std::set<int> filesThatFailToLoad;

    // --- what happened ---
    std::vector<Call> Calls() const;
    int CountOf(QString const& operation) const;
    std::vector<Call> CallsOf(QString const& operation) const;
    void ClearLog();
    std::vector<double> ProgressReports() const;
    int LiveMemoryBlocks() const;
    int BadFrees() const { return badFrees.load(); }
    QMap<int, FilterParametersMap> snapshots;
    QObject const* filterDialog = nullptr;
    std::vector<bool> moveLoads; // the load argument of every MoveToNextFile

    // --- IHostAdapter ---
    QString GetGeneralFilterDir() override;
    QString GetSupportFilesDir() override;
    int32_t GetBytesPerChannel() override;
    IntRect GetDocumentArea() override;
    QString GetDocumentName() override;
    IntRect GetLayerArea() override;
    IntRect GetSelectionBoundingBox() override;
    bool MaskExists() override;
    MVResult ReadMaskPixels(IntRect const& area, MVImageBuffer& out) override;
    MVResult ReadInputPixels(MVImageBuffer& buf) override;
    MVResult ReadScaledInputPixels(MVImageBuffer& buf, Vector2<int> const& size, Interpolation how) override;
    MVResult ReadScaledInputPixels(Image<unsigned char>& image, Vector2<int> const& size, Interpolation how) override;
    MVResult ReadScaledMaskPixels(SingleChannelImage<unsigned char>& mask, Vector2<int> const& size) override;
    MVResult WriteOutputPixels(MVImageBuffer const& buf) override;
    bool CheckAbort() override;
    void UpdateProgress(double fraction) override;
    PixelOrganization GetInputOrganization() override;
    WId GetHostWindowID() override;
    QWidget* GetHostWindow() override;
    void ConvertColor(ColorSpace from, short const* in, ColorSpace to, short* out) override;
    int32_t PickColor(ColorSpace& space, short* components) override;
    void GetForegroundColor(ColorSpace& space, short* components) override;
    void GetBackgroundColor(ColorSpace& space, short* components) override;
    bool OutputOnNewLayerAvailable() override;
    void* AllocateMemoryBlock(unsigned int bytes) override;
    void FreeMemoryBlock(void* block) override;
    bool AutoSelecting() override;
    bool ApplyingInNewLayer() override;
    void ColorCorrect(Image<unsigned char>* image, unsigned char* out) override;
    bool Scripted() override;
    bool MultipleFiles() override;
    int32_t NumberOfFiles() override;
    int32_t GetCurrentFile() override;
    bool MoveToNextFile(bool load) override;
    bool MoveToPreviousFile() override;
    void TakeSnapshot(FilterParametersMap const& parameters) override;
    bool isStandAlone() override;
    bool SelectionExists() override;
    QString GetHostBundleIdentifier() override;
    void SetFilterDialog(QObject const* dialog) override;
    void BuildImagePyramid() override;
    void DestroyImagePyramid() override;

private:
    // Logs the call and returns its number among the calls of operation.
    int Log(QString const& operation, IntRect const& rect = IntRect());
    // The scripted code of this call of a pixel operation (0: do the work).
    int ScriptedResult(QString const& operation, int call) const;
    // Pixel (x, y) of the layer's full area scaled onto size.
    Vector2<int> ScaledSource(int x, int y, Vector2<int> const& size) const;

    // Views over storage of our own, so that the host's image never takes
    // part in the counting and failing of host_malloc.
    static std::unique_ptr<MVImageBuffer> MakeBuffer(IntRect const& rect, int bytesPerChannel, int channels,
                                                     std::vector<uint8_t>& storage);

    PixelOrganization organization;
    IntRect layerArea;
    std::vector<uint8_t> inputStorage, outputStorage, maskStorage;
    std::unique_ptr<MVImageBuffer> input;
    std::unique_ptr<MVImageBuffer> output;
    std::unique_ptr<MVImageBuffer> mask; // at the host's depth, over the selection box

    QMap<QString, ResultScript> resultScripts;
    AbortScript abortScript;
    std::atomic<bool> abortRequested{false};
    ColorConverter colorConverter;
    int pickCode = 1;
    ColorSpace pickSpace = ColorSpace_RGB;
    short pickComponents[4] = {0, 0, 0, 0};
    ColorSpace foregroundSpace = ColorSpace_RGB;
    short foreground[4] = {170, 170, 170, 0};
    ColorSpace backgroundSpace = ColorSpace_RGB;
    short background[4] = {85, 85, 85, 0};

    mutable QMutex mutex; // guards everything below
    std::vector<Call> log;
    QMap<QString, int> callCounts;
    std::vector<double> progress;
    std::set<void*> blocks;
    std::atomic<int> badFrees{0};
};
