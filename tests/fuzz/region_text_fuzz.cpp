// Fuzz target: the text form of focus regions. Whatever the text, the list is
// consistent after reading, its mask stays within 0..1, its focus centre is
// finite, and its own text reads back to the same text.
#include <cmath>

#include "FuzzSupport.h"
#include "image/pixels/Image.h"
#include "image/regions/FocusRegions.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<char const*>(data), qsizetype(size));
    MultipleRegions list;
    list.SetValueWithText(text);
    const int count = list.GetRegionCount();
    Fuzz::Require(count == 0 ? list.activeRegion == -1 : list.activeRegion >= 0 && list.activeRegion < count,
                  "the active index fits the list");

    // A small area and a mask strip inside it, with one region large enough
    // to matter: the cost stays that of a small image.
    const IntRect area(0, 0, 48, 32);
    const Vector2<float> centre = list.ComputeWeightedFocusCenter(area);
    Fuzz::Require(std::isfinite(centre.x) && std::isfinite(centre.y), "the focus centre is finite");
    if (count <= 64) {
        SingleChannelImage<float> mask(IntRect(0, 8, 48, 24));
        mask.Fill(0.0f, mask.Rect());
        list.AddToMask(mask, area);
        for (int y = 8; y < 24; ++y)
            for (int x = 0; x < 48; ++x) {
                const float m = *mask.PixelAt(x, y);
                Fuzz::Require(m >= 0.0f && m <= 1.0f, "the mask stays within 0..1");
            }
    }

    const QString written = list.GetValueAsText();
    MultipleRegions again;
    again.SetValueWithText(written);
    Fuzz::Require(again.GetValueAsText() == written, "the written text reads back to itself");
    return 0;
}
