/*
 * Answers host calls from in-memory buffers, passing single samples through double so that one set
 * of loops serves every depth. A call logs itself first; a pixel call then uses the number it got
 * from the log to ask for a scripted code, and touches pixels only when that code is 0. Reads take
 * from the input and mask, writes go to the output alone, so reads after a write still see the
 * source image. The mutex covers the log, call counts, progress and memory blocks; scripts,
 * settings and pixels are used without it and must be in place before other threads call in.
 */
#include "FakeHostAdapter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <QCoreApplication>
#include <QMutexLocker>

#include "image/pixels/SampleConversion.h"

namespace {

// Returns the stored number unscaled: a full 16-bit sample gives 32768.0, a full float sample 1.0.
// Any size other than 1, 2 or 4 is read as an 8-byte double.
double LoadSample(MVImageBuffer const& b, int x, int y, int c)
{
    // Channels are interleaved within a pixel, so the channel offset is counted in bytes; memcpy
    // below then reads the value whatever its alignment.
    uint8_t const* p = b.PixelAddress(x, y) + ptrdiff_t(c) * b.bytesPerChannel;
    switch (b.bytesPerChannel) {
    case 1:
        return *p;
    case 2: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case 4: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    default: {
        double v;
        std::memcpy(&v, p, 8);
        return v;
    }
    }
}

// The counterpart of LoadSample. Integer depths are clamped before the cast, because converting an
// out-of-range double to an integer is undefined, and the cast drops the fraction: 254.9 is stored
// as 254.
void StoreSample(MVImageBuffer& b, int x, int y, int c, double value)
{
    uint8_t* p = b.PixelAddress(x, y) + ptrdiff_t(c) * b.bytesPerChannel;
    switch (b.bytesPerChannel) {
    case 1:
        *p = static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
        break;
    case 2: {
        // The limit is that of the type, not the full scale of 32768, so a test can store 16-bit
        // values above full scale and read them back.
        const uint16_t v = static_cast<uint16_t>(std::clamp(value, 0.0, 65535.0));
        std::memcpy(p, &v, 2);
        break;
    }
    case 4: {
        const float v = static_cast<float>(value);
        std::memcpy(p, &v, 4);
        break;
    }
    default:
        std::memcpy(p, &value, 8);
        break;
    }
}

// A sample of one depth in another, by the system's fixed conversions.
double ConvertDepth(double v, int from, int to)
{
    // Float and double share the 0 to 1 scale, so no arithmetic is needed between them.
    if (from == to || (from >= 4 && to >= 4))
        return v;
    if (from == 2 && to == 1)
        return SampleShortToByte(static_cast<unsigned short>(v));
    if (from == 1 && to == 2)
        return SampleByteToShort(static_cast<unsigned char>(v));
    if (from >= 4 && to == 1)
        return SampleFloatToByte(static_cast<float>(v));
    if (from == 1 && to >= 4)
        return SampleByteToFloat(static_cast<unsigned char>(v));
    // Only a floating-point target is left here, since 16-bit to 16-bit and to 8-bit have returned
    // above; 32768 becomes exactly 1.0.
    if (from == 2) // to float
        return v / 32768.0;
    // Rounds to nearest and then limits to full scale: 0.5 gives 16384, while 1.2 gives 39322
    // before the clamp and 32768 after it.
    return std::clamp(std::floor(v * 32768.0 + 0.5), 0.0, 32768.0); // float to 16-bit
}

} // namespace

// The parameter hides the member of the same name, hence the explicit this-> in the body.
FakeHostAdapter::FakeHostAdapter(PixelOrganization const& organization, int bytesPerChannel, IntRect const& layerArea)
    : bytesPerChannelAnswer(bytesPerChannel), documentArea(layerArea), organization(organization),
      layerArea(layerArea)
{
    // The channel count is computed anew, so whatever channelsPerPixel the caller passed is not
    // relied on; both buffers and FillInput use this value.
    this->organization.channelsPerPixel = organization.ComputedChannelsPerPixel();
    const int channels = this->organization.channelsPerPixel;
    input = MakeBuffer(layerArea, bytesPerChannel, channels, inputStorage);
    output = MakeBuffer(layerArea, bytesPerChannel, channels, outputStorage);
    // Needs both buffers to exist, because FillInput also copies the pattern into the output.
    FillInput([bytesPerChannel](int x, int y, int c) { return DefaultSample(x, y, c, bytesPerChannel); });
}

FakeHostAdapter::~FakeHostAdapter()
{
    // Releases the blocks that were allocated but never handed back through FreeMemoryBlock.
    for (void* b : blocks)
        std::free(b);
}

// The returned buffer points into storage, so storage must outlive it and must not be resized
// while the buffer is in use. The bytes start at zero.
std::unique_ptr<MVImageBuffer> FakeHostAdapter::MakeBuffer(IntRect const& rect, int bytesPerChannel, int channels,
                                                           std::vector<uint8_t>& storage)
{
    const int64_t rowBytes = MVImageBuffer::RowBytesFor(rect.Width(), bytesPerChannel, channels);
    // An empty rectangle needs 0 bytes; one is allocated anyway so that data() points at real
    // storage.
    storage.assign(size_t(std::max<int64_t>(rowBytes * rect.Height(), 1)), 0);
    return std::make_unique<MVImageBuffer>(storage.data(), int(rowBytes), bytesPerChannel * channels, bytesPerChannel,
                                           channels, rect);
}

double FakeHostAdapter::FullScale(int bytesPerChannel)
{
    return bytesPerChannel == 1 ? 255.0 : bytesPerChannel == 2 ? 32768.0 : 1.0;
}

double FakeHostAdapter::DefaultSample(int x, int y, int c, int bytesPerChannel)
{
    // For x = 1, y = 2, c = 1 this is 37 + 22 + 71 + 5 = 135: stored as 135 in 8-bit, 135 * 128 +
    // 1 + 1 = 17282 in 16-bit and 135 / 255, about 0.529, in float.
    const int v = (x * 37 + y * 11 + c * 71 + 5) % 256;
    if (bytesPerChannel == 1)
        return v;
    // Adding x and c gives values that are not multiples of 128, so the low bits of 16-bit data
    // are exercised too; the remainder by 32769 leaves 32768 as the largest value.
    if (bytesPerChannel == 2)
        return (v * 128 + x + c) % 32769;
    return v / 255.0;
}

// Calls value once for each sample, with the channel changing fastest, then x, then y.
void FakeHostAdapter::FillInput(std::function<double(int, int, int)> const& value)
{
    const int channels = organization.channelsPerPixel;
    for (int y = layerArea.top; y < layerArea.bottom; ++y)
        for (int x = layerArea.left; x < layerArea.right; ++x)
            for (int c = 0; c < channels; ++c)
                StoreSample(*input, x, y, c, value(x, y, c));
    // The output starts over as a copy of the new input, so results written earlier are lost.
    CopyOverlappingBytes(*input, *output);
}

// Changes the input only; unlike after FillInput, the output keeps its old value at this place.
void FakeHostAdapter::SetInputValue(int x, int y, int c, double value)
{
    StoreSample(*input, x, y, c, value);
}

double FakeHostAdapter::InputValue(int x, int y, int c) const
{
    return LoadSample(*input, x, y, c);
}

double FakeHostAdapter::OutputValue(int x, int y, int c) const
{
    return LoadSample(*output, x, y, c);
}

// The mask takes the depth of the input, so value must answer on that depth's scale. A new mask
// replaces the old one entirely, box included.
void FakeHostAdapter::SetMask(IntRect const& box, std::function<double(int, int)> const& value)
{
    mask = MakeBuffer(box, input->bytesPerChannel, 1, maskStorage);
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            StoreSample(*mask, x, y, 0, value(x, y));
}

void FakeHostAdapter::ClearMask()
{
    mask.reset();
    maskStorage.clear();
}

// Without a mask everything counts as fully selected, for instance 32768 on a 16-bit host. With
// one, pixels outside its box are unselected and have no storage to read, so the box is tested
// before loading.
double FakeHostAdapter::MaskValue(int x, int y) const
{
    if (!mask)
        return FullScale(input->bytesPerChannel);
    if (!mask->rect.Contains(Vector2<int>(x, y)))
        return 0.0;
    return LoadSample(*mask, x, y, 0);
}

// One script is kept per operation name, and a later one replaces it. Only the pixel reads and
// writes consult these scripts; for other operations an entry has no effect.
void FakeHostAdapter::ScriptResult(QString const& operation, ResultScript script)
{
    resultScripts.insert(operation, std::move(script));
}

// With fromCall = 3, calls 1 and 2 do their work and call 3 and later return code. It replaces any
// script already set for the operation.
void FakeHostAdapter::FailFrom(QString const& operation, int code, int fromCall)
{
    ScriptResult(operation, [code, fromCall](int call) { return call >= fromCall ? code : 0; });
}

void FakeHostAdapter::ScriptCheckAbort(AbortScript script)
{
    abortScript = std::move(script);
}

// Uses the single abort script, so it replaces one set through ScriptCheckAbort.
void FakeHostAdapter::AbortFromCheck(int n)
{
    ScriptCheckAbort([n](int call) { return call >= n; });
}

// Null components leave the previously set colour in place; otherwise four values are read.
void FakeHostAdapter::SetPickColorAnswer(int code, ColorSpace space, short const* components)
{
    pickCode = code;
    pickSpace = space;
    if (components)
        std::copy(components, components + 4, pickComponents);
}

void FakeHostAdapter::SetForegroundColor(ColorSpace space, short const* components)
{
    foregroundSpace = space;
    std::copy(components, components + 4, foreground);
}

void FakeHostAdapter::SetBackgroundColor(ColorSpace space, short const* components)
{
    backgroundSpace = space;
    std::copy(components, components + 4, background);
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on logging.
std::vector<FakeHostAdapter::Call> FakeHostAdapter::Calls() const
{
    QMutexLocker lock(&mutex);
    return log;
}

int FakeHostAdapter::CountOf(QString const& operation) const
{
    QMutexLocker lock(&mutex);
    return callCounts.value(operation);
}

std::vector<FakeHostAdapter::Call> FakeHostAdapter::CallsOf(QString const& operation) const
{
    QMutexLocker lock(&mutex);
    std::vector<Call> result;
    for (Call const& c : log)
        if (c.operation == operation)
            result.push_back(c);
    return result;
}

// Call numbers start again at 1 afterwards, and the scripts stay: after FailFrom with fromCall =
// 3, the third call following the clear is again the first to fail. Memory blocks and the bad-free
// count are not reset.
void FakeHostAdapter::ClearLog()
{
    QMutexLocker lock(&mutex);
    log.clear();
    callCounts.clear();
    progress.clear();
}

std::vector<double> FakeHostAdapter::ProgressReports() const
{
    QMutexLocker lock(&mutex);
    return progress;
}

// Counts blocks allocated and not yet freed, so 0 means that nothing is outstanding.
int FakeHostAdapter::LiveMemoryBlocks() const
{
    QMutexLocker lock(&mutex);
    return int(blocks.size());
}

int FakeHostAdapter::Log(QString const& operation, IntRect const& rect)
{
    QMutexLocker lock(&mutex);
    log.push_back(Call{operation, QThread::currentThread(), rect});
    // A name not seen before is inserted with 0, so its first call gets number 1. The lock ends
    // with this method, which lets callers take the mutex again.
    return ++callCounts[operation];
}

// Runs the script with the mutex released, so a script may itself call CountOf or Calls without
// deadlock.
int FakeHostAdapter::ScriptedResult(QString const& operation, int call) const
{
    auto it = resultScripts.constFind(operation);
    return it == resultScripts.constEnd() ? 0 : (*it)(call);
}

// Callers clip x and y to the size first, which also keeps a zero size away from the divisions.
// The result is in layer coordinates, including the layer's offset.
Vector2<int> FakeHostAdapter::ScaledSource(int x, int y, Vector2<int> const& size) const
{
    // Nearest neighbour at pixel centres.
    const int64_t w = layerArea.Width(), h = layerArea.Height();
    // Takes the centre of the target pixel, (x + 0.5) * w / size, in integers: for w = 100, size
    // 10 and x = 3 it is 7 * 100 / 20 = 35. The products are 64-bit so that large images do not
    // overflow.
    const int sx = int(std::min<int64_t>((2 * int64_t(x) + 1) * w / (2 * int64_t(size.x)), w - 1));
    const int sy = int(std::min<int64_t>((2 * int64_t(y) + 1) * h / (2 * int64_t(size.y)), h - 1));
    return Vector2<int>(layerArea.left + sx, layerArea.top + sy);
}

QString FakeHostAdapter::GetGeneralFilterDir()
{
    Log(QStringLiteral("GetGeneralFilterDir"));
    return generalFilterDir;
}

QString FakeHostAdapter::GetSupportFilesDir()
{
    Log(QStringLiteral("GetSupportFilesDir"));
    return supportFilesDir;
}

// Answers from a separate field; changing that field alters this answer but not the depth of the
// buffers.
int32_t FakeHostAdapter::GetBytesPerChannel()
{
    Log(QStringLiteral("GetBytesPerChannel"));
    return bytesPerChannelAnswer;
}

IntRect FakeHostAdapter::GetDocumentArea()
{
    Log(QStringLiteral("GetDocumentArea"));
    return documentArea;
}

QString FakeHostAdapter::GetDocumentName()
{
    Log(QStringLiteral("GetDocumentName"));
    return documentName;
}

IntRect FakeHostAdapter::GetLayerArea()
{
    Log(QStringLiteral("GetLayerArea"));
    return layerArea;
}

IntRect FakeHostAdapter::GetSelectionBoundingBox()
{
    Log(QStringLiteral("GetSelectionBoundingBox"));
    return mask ? mask->rect : layerArea;
}

bool FakeHostAdapter::MaskExists()
{
    Log(QStringLiteral("MaskExists"));
    return mask != nullptr;
}

// Converts from the host's depth to that of out, and works without a mask too, giving full scale
// everywhere.
MVResult FakeHostAdapter::ReadMaskPixels(IntRect const& area, MVImageBuffer& out)
{
    const int call = Log(QStringLiteral("ReadMaskPixels"), area);
    if (const int code = ScriptedResult(QStringLiteral("ReadMaskPixels"), call))
        return code;
    if (out.channels != 1)
        return MVResult::Error;
    // Pixels of out beyond the requested area are left as they were.
    const IntRect r = area.Intersection(out.rect);
    const int from = input->bytesPerChannel;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            StoreSample(out, x, y, 0, ConvertDepth(MaskValue(x, y), from, out.bytesPerChannel));
    return MVResult::Success;
}

// Makes no conversion: depth and channel count must equal the input's. Parts of buf outside the
// layer are not written.
MVResult FakeHostAdapter::ReadInputPixels(MVImageBuffer& buf)
{
    const int call = Log(QStringLiteral("ReadInputPixels"), buf.rect);
    if (const int code = ScriptedResult(QStringLiteral("ReadInputPixels"), call))
        return code;
    if (buf.bytesPerChannel != input->bytesPerChannel || buf.channels != input->channels)
        return MVResult::Error;
    CopyOverlappingBytes(*input, buf);
    return MVResult::Success;
}

// Samples by nearest neighbour whatever how asks for. The buffer's rectangle is in coordinates of
// the scaled image, whose origin is (0, 0) even when the layer's is not.
MVResult FakeHostAdapter::ReadScaledInputPixels(MVImageBuffer& buf, Vector2<int> const& size, Interpolation how)
{
    const int call = Log(QStringLiteral("ReadScaledInputPixels"), buf.rect);
    if (const int code = ScriptedResult(QStringLiteral("ReadScaledInputPixels"), call))
        return code;
    const IntRect r = buf.rect.Intersection(IntRect(0, 0, size.x, size.y));
    // Tested before the format, so a request that misses the scaled image succeeds even with a
    // mismatched buffer.
    if (r.IsEmpty())
        return MVResult::Success;
    if (buf.bytesPerChannel != input->bytesPerChannel || buf.channels != input->channels)
        return MVResult::Error;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const Vector2<int> s = ScaledSource(x, y, size);
            // Copies a whole pixel at once, which is valid only because depth and channel count
            // were found equal above.
            std::memcpy(buf.PixelAddress(x, y), input->PixelAddress(s.x, s.y), size_t(buf.pixelBytes));
        }
    return MVResult::Success;
}

// Unlike the buffer form, this one converts each sample to 8 bits, so only the channel count has
// to match. It has its own log name, and therefore its own call numbers and script.
MVResult FakeHostAdapter::ReadScaledInputPixels(Image<unsigned char>& image, Vector2<int> const& size,
                                                Interpolation how)
{
    const int call = Log(QStringLiteral("ReadScaledInputPixels8"), image.Rect());
    if (const int code = ScriptedResult(QStringLiteral("ReadScaledInputPixels8"), call))
        return code;
    const IntRect r = image.Rect().Intersection(IntRect(0, 0, size.x, size.y));
    if (r.IsEmpty())
        return MVResult::Success;
    if (image.buffer.channels != input->channels)
        return MVResult::Error;
    const int from = input->bytesPerChannel;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const Vector2<int> s = ScaledSource(x, y, size);
            for (int c = 0; c < input->channels; ++c)
                StoreSample(image.buffer, x, y, c, ConvertDepth(LoadSample(*input, s.x, s.y, c), from, 1));
        }
    return MVResult::Success;
}

// The size describes the whole layer, not the mask's box: each target pixel maps to a layer
// position, and those outside the box become 0.
MVResult FakeHostAdapter::ReadScaledMaskPixels(SingleChannelImage<unsigned char>& target, Vector2<int> const& size)
{
    const int call = Log(QStringLiteral("ReadScaledMaskPixels"), target.Rect());
    if (const int code = ScriptedResult(QStringLiteral("ReadScaledMaskPixels"), call))
        return code;
    const IntRect r = target.Rect().Intersection(IntRect(0, 0, size.x, size.y));
    const int from = input->bytesPerChannel;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const Vector2<int> s = ScaledSource(x, y, size);
            StoreSample(target.buffer, x, y, 0, ConvertDepth(MaskValue(s.x, s.y), from, 1));
        }
    return MVResult::Success;
}

MVResult FakeHostAdapter::WriteOutputPixels(MVImageBuffer const& buf)
{
    const int call = Log(QStringLiteral("WriteOutputPixels"), buf.rect);
    if (const int code = ScriptedResult(QStringLiteral("WriteOutputPixels"), call))
        return code;
    if (buf.bytesPerChannel != output->bytesPerChannel || buf.channels != output->channels)
        return MVResult::Error;
    // Only the part inside the layer is stored; output pixels that buf does not cover keep their
    // values.
    CopyOverlappingBytes(buf, *output);
    return MVResult::Success;
}

// A requested abort wins over the script, which is then not run, though the call still counts.
// Without either the answer is false.
bool FakeHostAdapter::CheckAbort()
{
    const int call = Log(QStringLiteral("CheckAbort"));
    if (abortRequested.load())
        return true;
    return abortScript ? abortScript(call) : false;
}

void FakeHostAdapter::UpdateProgress(double fraction)
{
    Log(QStringLiteral("UpdateProgress"));
    // Taken only after Log has released it; QMutex is not recursive by default, so logging with
    // the lock held would deadlock.
    QMutexLocker lock(&mutex);
    progress.push_back(fraction);
}

PixelOrganization FakeHostAdapter::GetInputOrganization()
{
    Log(QStringLiteral("GetInputOrganization"));
    return organization;
}

WId FakeHostAdapter::GetHostWindowID()
{
    Log(QStringLiteral("GetHostWindowID"));
    return hostWindowID;
}

QWidget* FakeHostAdapter::GetHostWindow()
{
    Log(QStringLiteral("GetHostWindow"));
    return hostWindow;
}

// Between different spaces with no converter set, out is left untouched. The converter's own
// success value is not passed on, as this call has no result.
void FakeHostAdapter::ConvertColor(ColorSpace from, short const* in, ColorSpace to, short* out)
{
    Log(QStringLiteral("ConvertColor"));
    if (from == to) {
        std::copy(in, in + 4, out);
        return;
    }
    if (colorConverter)
        colorConverter(from, in, to, out);
}

// Space and components are written only for code 0; otherwise the caller's values stay as they
// were.
int32_t FakeHostAdapter::PickColor(ColorSpace& space, short* components)
{
    Log(QStringLiteral("PickColor"));
    if (pickCode == 0) {
        space = pickSpace;
        std::copy(pickComponents, pickComponents + 4, components);
    }
    return pickCode;
}

void FakeHostAdapter::GetForegroundColor(ColorSpace& space, short* components)
{
    Log(QStringLiteral("GetForegroundColor"));
    space = foregroundSpace;
    std::copy(foreground, foreground + 4, components);
}

void FakeHostAdapter::GetBackgroundColor(ColorSpace& space, short* components)
{
    Log(QStringLiteral("GetBackgroundColor"));
    space = backgroundSpace;
    std::copy(background, background + 4, components);
}

bool FakeHostAdapter::OutputOnNewLayerAvailable()
{
    Log(QStringLiteral("OutputOnNewLayerAvailable"));
    return outputOnNewLayerAvailable;
}

// A request for 0 bytes gives null and records nothing, as does a failed malloc, so the set holds
// real blocks only.
void* FakeHostAdapter::AllocateMemoryBlock(unsigned int bytes)
{
    Log(QStringLiteral("AllocateMemoryBlock"));
    if (bytes == 0)
        return nullptr;
    void* block = std::malloc(bytes);
    if (block) {
        QMutexLocker lock(&mutex);
        blocks.insert(block);
    }
    return block;
}

void FakeHostAdapter::FreeMemoryBlock(void* block)
{
    Log(QStringLiteral("FreeMemoryBlock"));
    // Freeing null is logged but is not counted as a bad free.
    if (!block)
        return;
    QMutexLocker lock(&mutex);
    // One step both checks and removes the entry, so of two threads freeing the same block only
    // one gets to free it.
    if (blocks.erase(block) == 0) {
        ++badFrees; // not ours, or freed twice: leave it alone
        return;
    }
    std::free(block);
}

bool FakeHostAdapter::AutoSelecting()
{
    Log(QStringLiteral("AutoSelecting"));
    return autoSelecting;
}

bool FakeHostAdapter::ApplyingInNewLayer()
{
    Log(QStringLiteral("ApplyingInNewLayer"));
    return applyingInNewLayer;
}

// A null image is logged with an empty rectangle. Otherwise out needs width * height * 4 bytes,
// suitably aligned for 32-bit values; the image itself is only read.
void FakeHostAdapter::ColorCorrect(Image<unsigned char>* image, unsigned char* out)
{
    // The identity correction; the out form packs each pixel as a 32-bit ARGB
    // value (opaque when the image has no opacity), rows of width x 4 bytes.
    Log(QStringLiteral("ColorCorrect"), image ? image->Rect() : IntRect());
    if (!image || !out)
        return;
    PixelOrganization const& o = image->organization;
    const int first = o.FirstColorIndex();
    const int width = image->Width();
    IntRect const& r = image->Rect();
    for (int y = r.top; y < r.bottom; ++y) {
        unsigned char const* p = image->PixelAt(r.left, y);
        uint32_t* row = reinterpret_cast<uint32_t*>(out) + ptrdiff_t(y - r.top) * width;
        for (int x = 0; x < width; ++x, p += image->pixelStep) {
            const uint32_t red = p[first];
            // With fewer than three colour channels the first is repeated, so an opaque grey of
            // 128 becomes 0xFF808080.
            const uint32_t green = o.colorChannels >= 3 ? p[first + 1] : red;
            const uint32_t blue = o.colorChannels >= 3 ? p[first + 2] : red;
            const uint32_t alpha = o.hasOpacity ? p[o.OpacityIndex()] : 255u;
            // The parts are 32-bit unsigned already, so shifting alpha by 24 cannot overflow a
            // signed int. Red 0x10, green 0x20 and blue 0x30 without opacity give 0xFF102030.
            row[x] = (alpha << 24) | (red << 16) | (green << 8) | blue;
        }
    }
}

bool FakeHostAdapter::Scripted()
{
    Log(QStringLiteral("Scripted"));
    return scripted;
}

bool FakeHostAdapter::MultipleFiles()
{
    Log(QStringLiteral("MultipleFiles"));
    return numberOfFiles > 1;
}

int32_t FakeHostAdapter::NumberOfFiles()
{
    Log(QStringLiteral("NumberOfFiles"));
    return numberOfFiles;
}

int32_t FakeHostAdapter::GetCurrentFile()
{
    Log(QStringLiteral("GetCurrentFile"));
    return currentFile;
}

bool FakeHostAdapter::MoveToNextFile(bool load)
{
    Log(QStringLiteral("MoveToNextFile"));
    // Recorded before the range test, so an attempt past the last file appears in the list as
    // well.
    moveLoads.push_back(load);
    if (currentFile + 1 >= numberOfFiles)
        return false;
    ++currentFile;
    // The position has moved even when loading fails. With three files, file 1 set to fail and
    // load true, the first call from file 0 returns false at file 1, and the next returns true at
    // file 2.
    return !(load && filesThatFailToLoad.count(currentFile));
}

bool FakeHostAdapter::MoveToPreviousFile()
{
    Log(QStringLiteral("MoveToPreviousFile"));
    if (currentFile <= 0)
        return false;
    --currentFile;
    return true;
}

// Keyed by the current file, so a second snapshot of the same file replaces the first.
void FakeHostAdapter::TakeSnapshot(FilterParametersMap const& parameters)
{
    Log(QStringLiteral("TakeSnapshot"));
    snapshots.insert(currentFile, parameters);
}

bool FakeHostAdapter::isStandAlone()
{
    Log(QStringLiteral("isStandAlone"));
    return standAlone;
}

// With the override a test can make this answer differ from MaskExists, which looks at the mask
// alone.
bool FakeHostAdapter::SelectionExists()
{
    Log(QStringLiteral("SelectionExists"));
    return selectionExistsOverride ? selectionExists : mask != nullptr;
}

QString FakeHostAdapter::GetHostBundleIdentifier()
{
    Log(QStringLiteral("GetHostBundleIdentifier"));
    return bundleIdentifier;
}

// Keeps the bare pointer for tests to look at; the adapter does not own the dialog or destroy it.
void FakeHostAdapter::SetFilterDialog(QObject const* dialog)
{
    Log(QStringLiteral("SetFilterDialog"));
    filterDialog = dialog;
}

// Builds nothing: the scaled reads sample the input directly, so the pyramid calls matter only
// through their log entries.
void FakeHostAdapter::BuildImagePyramid()
{
    Log(QStringLiteral("BuildImagePyramid"));
}

void FakeHostAdapter::DestroyImagePyramid()
{
    Log(QStringLiteral("DestroyImagePyramid"));
}
