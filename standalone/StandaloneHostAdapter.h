#pragma once
// The standalone program's host: a queue of image files, each with its own
// parameter snapshot, loaded one at a time through ImageIO. It answers the
// engine's questions for the loaded image, renders the batch file by file and
// writes each result back over its file, keeps the error log shown after the
// batch and reports progress into the batch window. Everything runs on the
// GUI thread; only scaling tiles and pyramid levels run on the thread pool.
// A scaled read waits for its tiles with the event loop running (user input
// excluded): events of the dialog may come in during the read.
#include <mutex>

#include <boost/shared_ptr.hpp>
#include <lcms2.h>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "filter/IHostAdapter.h"
#include "image/scaling/ImagePyramid.h"

class IGeneralFilter;
class ImageIO;
class MainWindow;

// One file of the batch: its path exactly as queued and the parameters it
// renders with (empty until "Apply && Next" or "Apply to Rest" took a
// snapshot for it: an empty map changes nothing when handed to the filter).
struct ImageInQueue
{
    explicit ImageInQueue(QString const& path);
    QString fileName;
    FilterParametersMap parameters;
};

class StandaloneHostAdapter : public QObject, public IHostAdapter
{
    Q_OBJECT

public:
    StandaloneHostAdapter();
    ~StandaloneHostAdapter() override;
    StandaloneHostAdapter(StandaloneHostAdapter const&) = delete;
    StandaloneHostAdapter& operator=(StandaloneHostAdapter const&) = delete;

    // Appends one entry per path, in order.
    void setFileNameList(QStringList const& paths);
    // Loads queue entry index. A failure is reported (a warning box when
    // interactive, else a line of the error log) and changes nothing.
    bool SetCurrentImage(int index, bool interactive);
    // Writes the rendered image over the loaded file; a failure is logged.
    void SaveCurrentImage();
    // Renders every entry with its snapshot and saves each file rendered with
    // 0; stops at a cancel (1). The code of the last render that ran, 0 when
    // none ran.
    int Render(IGeneralFilter* filter);

    // The 8-bit source image for the preview, then the pyramid over it.
    void LaunchImagePyramidBuilding();
    // The loaded image as 8 bits: a view that keeps the loaded pixels alive
    // for an 8-bit file, a converted copy for a 16-bit one. Throws
    // std::bad_alloc.
    void GetSourceByteImageUnscaled(boost::shared_ptr<Image<unsigned char>>& out);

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
    MVResult ReadScaledInputPixels(Image<unsigned char>& image, Vector2<int> const& size,
                                   Interpolation how) override;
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
    bool MoveToNextFile(bool interactive) override;
    bool MoveToPreviousFile() override;
    void TakeSnapshot(FilterParametersMap const& parameters) override;
    bool isStandAlone() override;
    bool SelectionExists() override;
    QString GetHostBundleIdentifier() override;
    void SetFilterDialog(QObject const* dialog) override;

public Q_SLOTS:
    void BuildImagePyramid() override;
    void DestroyImagePyramid() override;

public:
    ImagePyramid pyramid;
    MainWindow* mainWindow = nullptr;
    boost::shared_ptr<MVImageBuffer> inputBuffer;
    boost::shared_ptr<Image<unsigned char>> sourceByteImage;
    boost::shared_ptr<ImageIO> imageIO;
    QList<ImageInQueue> queue;
    int currentFile = 0;
    QString errorLog;

private:
    // Writes the display colours of w x h pixels of image into argb (QImage's
    // ARGB32 pixels, opaque); false when no transform can be had.
    bool WriteDisplayPixels(Image<unsigned char> const& image, uint32_t* argb);
    // The transform from the loaded file's profile to the display's, made on
    // first use for each loaded file.
    cmsHTRANSFORM DisplayTransform();
    void DropDisplayTransform();

    std::mutex transformMutex;          // guards the two below
    cmsHTRANSFORM displayTransform = nullptr;
    ImageIO const* transformFor = nullptr;  // the ImageIO the transform was made for
};
