/*
 * Checks that image iterators visit the right pixels in the right order and report progress as
 * they go. A shared walk records positions, row starts and progress reports, and compares the
 * iterator's current address with the image's own addressing. Row-order iterators all go through
 * the same expectations, while column order and whole-image walks have their own tests. An
 * iterator has to be started before use, and starting it again begins a new walk.
 */
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "filter/base/Progress.h"
#include "image/pixels/Image.h"
#include "image/pixels/ImageIterators.h"

namespace {
// Keeps each reported fraction in order of arrival, so tests can check the number of reports as
// well as their values.
struct RecordingSink : ProgressUpdateSink
{
    void Update(double f) override { reports.push_back(f); }
    std::vector<double> reports;
};

using Points = std::vector<std::pair<int, int>>;

// Walks it over rect, recording positions, row starts, progress and, through
// the address check, that the current pixel is the one at (x, y).
template <typename It, typename Address>
void Walk(It& it, IntRect const& rect, Address address, Points& visited, std::vector<bool>& rowStarts,
          RecordingSink& sink)
{
    // Progress runs from 0.2 to 0.6 rather than 0 to 1, so an iterator that ignores its range is
    // noticed. A failed ASSERT returns from this function only; the caller goes on with the
    // partial records, which is why results are passed out by reference.
    for (it.Start(rect, &sink, 0.2, 0.6); it.Iterating(); it++) {
        visited.emplace_back(it.x, it.y);
        rowStarts.push_back(it.AtRowStart());
        ASSERT_TRUE(address(it)) << it.x << "," << it.y;
    }
}

// Lies strictly inside the 5 x 4 test images, so a walk that started at the image corner or ran to
// its edge would not match these points.
const IntRect kArea(11, 21, 14, 23);  // 3 x 2
const Points kRowOrder = {{11, 21}, {12, 21}, {13, 21}, {11, 22}, {12, 22}, {13, 22}};
const std::vector<bool> kRowStarts = {true, false, false, true, false, false};

template <typename It, typename Address>
void ExpectRowOrder(It& it, Address address)
{
    Points visited;
    std::vector<bool> rowStarts;
    RecordingSink sink;
    Walk(it, kArea, address, visited, rowStarts, sink);
    EXPECT_EQ(visited, kRowOrder);
    EXPECT_EQ(rowStarts, kRowStarts);
    // One report follows each finished row: 0.2 + 0.4 * 1/2 = 0.4, then 0.6. The last is compared
    // exactly, so no rounding error may build up in it.
    ASSERT_EQ(sink.reports.size(), 2u);
    EXPECT_DOUBLE_EQ(sink.reports[0], 0.4);
    EXPECT_EQ(sink.reports[1], 0.6);  // exactly end

    // An empty rectangle: no pixel, no report, for any iterator.
    sink.reports.clear();
    // This rectangle has width but no height; the next has its left edge beyond its right.
    // Iterating() must be false straight after Start in both cases.
    it.Start(IntRect(11, 21, 21, 21), &sink, 0.0, 1.0);
    EXPECT_FALSE(it.Iterating());
    it.Start(IntRect(14, 21, 11, 23), &sink, 0.0, 1.0);
    EXPECT_FALSE(it.Iterating());
    EXPECT_TRUE(sink.reports.empty());

    // A null sink is never called, and a restart walks again.
    int count = 0;
    for (it.Start(kArea, nullptr, 0.0, 1.0); it.Iterating(); it++)
        ++count;
    EXPECT_EQ(count, 6);
}
}

TEST(ImageIterators, RowOrderOfEveryKind)
{
    const auto org = PixelOrganization::Make(ColorSpace_RGB, 3, true);
    Image<unsigned char> bytes(org, IntRect(10, 20, 15, 24));
    Image<unsigned short> shorts(org, IntRect(10, 20, 15, 24));
    Image<float> floats(org, IntRect(10, 20, 15, 24));
    SingleChannelImage<unsigned char> mask(IntRect(10, 20, 15, 24));
    SingleChannelImage<double> doubles(IntRect(10, 20, 15, 24));
    SingleChannelImage<float> plane(IntRect(10, 20, 15, 24));

    // These build the address check for a given image. Colour iterators expose the current
    // position as pixel.values and single-channel ones as value, hence two forms. The plain
    // rectangle iterator has no pixel, so its check accepts everything.
    auto colour = [](auto& image) { return [&image](auto& it) { return it.pixel.values == image.PixelAt(it.x, it.y); }; };
    auto single = [](auto& image) { return [&image](auto& it) { return it.value == image.PixelAt(it.x, it.y); }; };

    { Image<unsigned char>::LeftToRightTopToBottomIterator it(bytes); ExpectRowOrder(it, colour(bytes)); }
    { Image<unsigned char>::LeftToRightTopToBottomConstIterator it(bytes); ExpectRowOrder(it, colour(bytes)); }
    { Image<unsigned short>::LeftToRightTopToBottomIterator it(shorts); ExpectRowOrder(it, colour(shorts)); }
    { Image<unsigned short>::LeftToRightTopToBottomConstIterator it(shorts); ExpectRowOrder(it, colour(shorts)); }
    { Image<float>::LeftToRightTopToBottomIterator it(floats); ExpectRowOrder(it, colour(floats)); }
    { Image<float>::LeftToRightTopToBottomConstIterator it(floats); ExpectRowOrder(it, colour(floats)); }
    { SingleChannelImage<unsigned char>::LeftToRightTopToBottomIterator it(mask); ExpectRowOrder(it, single(mask)); }
    { SingleChannelImage<unsigned char>::LeftToRightTopToBottomConstIterator it(mask); ExpectRowOrder(it, single(mask)); }
    { SingleChannelImage<float>::LeftToRightTopToBottomIterator it(plane); ExpectRowOrder(it, single(plane)); }
    { SingleChannelImage<double>::LeftToRightTopToBottomConstIterator it(doubles); ExpectRowOrder(it, single(doubles)); }
    { RectIteratorLeftToRightTopToBottom it; ExpectRowOrder(it, [](auto&) { return true; }); }

    // Through the interface as well.
    Image<unsigned char>::LeftToRightTopToBottomIterator concrete(bytes);
    // Start, Iterating and the increment must all reach the concrete iterator when called through
    // the base reference; six steps show that the walk still ends correctly.
    Image<unsigned char>::IteratorInterface& abstract = concrete;
    int count = 0;
    for (abstract.Start(kArea, nullptr, 0, 1); abstract.Iterating(); abstract++)
        ++count;
    EXPECT_EQ(count, 6);
}

TEST(ImageIterators, ColumnOrder)
{
    Image<float> image(PixelOrganization::Make(ColorSpace_RGB, 3, false), IntRect(10, 20, 15, 24));
    Image<float>::TopToBottomLeftToRightIterator it(image);
    Points visited;
    std::vector<bool> rowStarts;
    RecordingSink sink;
    // Here the inner loop runs down a column, so AtRowStart is true at the top of each column,
    // where y is 21. Progress follows columns too: three reports, not two.
    for (it.Start(kArea, &sink, 0.0, 1.0); it.Iterating(); it++) {
        visited.emplace_back(it.x, it.y);
        rowStarts.push_back(it.AtRowStart());
        ASSERT_EQ(it.pixel.values, image.PixelAt(it.x, it.y));
    }
    EXPECT_EQ(visited, (Points{{11, 21}, {11, 22}, {12, 21}, {12, 22}, {13, 21}, {13, 22}}));
    EXPECT_EQ(rowStarts, (std::vector<bool>{true, false, true, false, true, false}));
    ASSERT_EQ(sink.reports.size(), 3u);
    EXPECT_DOUBLE_EQ(sink.reports[0], 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(sink.reports[1], 2.0 / 3.0);
    EXPECT_EQ(sink.reports[2], 1.0);

    sink.reports.clear();
    // Ten columns of zero height. A loop that checked only its column count would report progress
    // for columns without pixels.
    it.Start(IntRect(10, 20, 20, 20), &sink, 0.0, 1.0);
    EXPECT_FALSE(it.Iterating());
    EXPECT_TRUE(sink.reports.empty());
}

TEST(ImageIterators, WholeImageWalksAndWrites)
{
    // The whole rectangle need not begin at the origin; writes land in the image.
    SingleChannelImage<unsigned short> plane(IntRect(-3, 5, 2, 8));
    SingleChannelImage<unsigned short>::LeftToRightTopToBottomIterator w(plane);
    int n = 0;
    // Start without a rectangle covers the whole image, here 5 x 3 = 15 pixels. The counter stored
    // at (-2, 6) is 6: one full row of five, then one step right.
    for (w.Start(nullptr, 0, 1); w.Iterating(); w++)
        *w.value = static_cast<unsigned short>(n++);
    EXPECT_EQ(n, 15);
    EXPECT_EQ(*plane.PixelAt(-3, 5), 0);
    EXPECT_EQ(*plane.PixelAt(1, 7), 14);
    EXPECT_EQ(*plane.PixelAt(-2, 6), 6);

    Image<unsigned char> image(PixelOrganization::Make(ColorSpace_RGB, 3, false), IntRect(4, 4, 9, 6));
    Image<unsigned char>::LeftToRightTopToBottomIterator it(image);
    // The largest value is 8 * 10 + 5 + 2 = 87, so it fits a byte, and the const iterator below
    // can compare without wrap-around.
    for (it.Start(nullptr, 0, 1); it.Iterating(); it++)
        for (int c = 0; c < 3; ++c)
            it.pixel[c] = static_cast<unsigned char>(it.x * 10 + it.y + c);
    Image<unsigned char>::LeftToRightTopToBottomConstIterator r(image);
    RecordingSink sink;
    int visited = 0;
    for (r.Start(&sink, 0.0, 0.5); r.Iterating(); r++, ++visited)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(r.pixel[c], r.x * 10 + r.y + c);
    EXPECT_EQ(visited, 10);
    // Two rows over the range 0 to 0.5 give 0.25 and 0.5. Both are exact in binary, so the lists
    // can be compared directly.
    EXPECT_EQ(sink.reports, (std::vector<double>{0.25, 0.5}));
}
