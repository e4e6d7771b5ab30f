/*
 * Writes the input to a file, reads it as a picture, copies its pixels to the output, writes that
 * over the same file and reads it again to compare. An ImageIOException from the first read or
 * from the write ends the run quietly, since bad input may be refused; the same exception from the
 * second read counts as a broken property.
 */
#include "ImageFuzz.h"

#include <cstring>
#include <new>

#include "FuzzSupport.h"
#include "standalone/ImageIO.h"

void FuzzImageFile(QString const& suffix, uint8_t const* data, size_t size)
{
    // One ImageIO lives as long as the process, so that the XMP toolkit is
    // not started and ended for every input.
    static ImageIO keeper;
    (void)keeper;
    // On the first input this also creates the scratch folder and stores the pixel limit that is
    // checked below.
    const QString path = Fuzz::WriteInput(QStringLiteral("input.") + suffix, data, size);
    ImageIO io;
    try {
        io.ReadImage(path);
    } catch (ImageIOException const&) {
        return;
    } catch (std::bad_alloc const&) {
        return;
    }
    MVImageBuffer const& in = *io.inputBuffer;
    Fuzz::Require(in.rect.Width() > 0 && in.rect.Height() > 0, "a read picture has pixels");
    // The product is taken in double, so that a large width and height cannot overflow int before
    // the comparison.
    Fuzz::Require(double(in.rect.Width()) * in.rect.Height() <= 4e6, "the pixel limit holds");
    MVImageBuffer& out = *io.GetoutputMVImageBuffer();
    // Copying row by row through PixelAddress lets the two buffers differ in the distance between
    // rows.
    for (int y = 0; y < in.rect.Height(); ++y)
        std::memcpy(out.PixelAddress(0, y), in.PixelAddress(0, y), size_t(in.rect.Width()) * in.pixelBytes);
    try {
        io.WriteImage(path);
    } catch (ImageIOException const&) {
        return;
    }
    // What this program writes, it reads.
    ImageIO again;
    try {
        again.ReadImage(path);
    } catch (ImageIOException const&) {
        Fuzz::Require(false, "a written picture reads again");
    }
    Fuzz::Require(again.inputBuffer->rect == in.rect, "a written picture keeps its size");
    Fuzz::Require(again.extraSamples.count == io.extraSamples.count, "a written picture keeps its extra samples");
}
