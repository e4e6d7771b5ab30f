/*
 * Checks a two-dimensional real FFT wrapper against brute-force sums: the spectrum against a
 * direct DFT, the product of two spectra against a circular convolution. The usual path is
 * Initialize for one size, a forward transform of kernel and plane in place, their product, then a
 * backward transform of the product. Planes need rows with room for the half spectrum, so the
 * tests build them with the wrapper's own size functions or with CreatePlane. Plans outlive a
 * single wrapper and are shared between threads, which the allocation and thread tests rely on.
 * The rest covers refused planes, failed allocations, the output area index and the global
 * transform counters.
 */
#include <cmath>
#include <complex>
#include <latch>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "filter/base/MVResult.h"
#include "tests/support/TestHostMemory.h"
#include "vorlen/fft/FourierTransformStatistics.h"
#include "vorlen/fft/FourierTransformWrapper.h"

namespace {

struct Size
{
    int w, h;
};

// A plane in the wrapper's layout: rows of SpectrumRowStep(w) floats, the
// first w of them samples.
struct Plane
{
    // The 4 extra floats keep a plane shifted by misalignBy inside its storage, so the shift must
    // stay within 0 to 4. Storage starts at zero, which lets a test build a kernel by setting its
    // taps alone.
    Plane(int width, int height, int misalignBy = 0)
        : w(width), h(height), step(FourierTransformWrapper::SpectrumRowStep(width)),
          storage(size_t(FourierTransformWrapper::PlaneFloatCount(width, height)) + 4, 0.0f), offset(misalignBy)
    {
    }
    float* data() { return storage.data() + offset; }
    float& at(int x, int y) { return data()[y * step + x]; }
    float at(int x, int y) const { return storage[offset + y * step + x]; }

    // Writes the w samples of each row and leaves the row padding at zero. The same seed and size
    // give the same samples.
    void FillRandom(unsigned seed)
    {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<float> dist(0.0f, 1.0f);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                at(x, y) = dist(gen);
    }

    // step counts floats, not bytes, and exceeds w: a row must hold w / 2 + 1 complex values, so a
    // width of 16 needs 18 floats.
    int w, h, step;
    std::vector<float> storage;
    int offset;
};

// Looks at samples only, because the padding at the end of a row may still hold remains of the
// spectrum after a backward transform. Both planes must have the same size, as the loops run over
// a's.
float MaxDifference(Plane const& a, Plane const& b)
{
    float worst = 0;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x)
            worst = std::max(worst, std::fabs(a.at(x, y) - b.at(x, y)));
    return worst;
}

// Convolves plane with kernel through the wrapper; the result replaces plane.
void ConvolveByFourier(FourierTransformWrapper const& fft, Plane& plane, Plane& kernel)
{
    // The kernel is left as its spectrum, so it must be filled again before another call. The
    // product goes back into plane, which relies on the wrapper allowing its output to be one of
    // its inputs.
    fft.ForwardTransformInPlace(kernel.data());
    fft.ForwardTransformInPlace(plane.data());
    fft.ConvolveInFourierSpace(plane.data(), kernel.data(), plane.data());
    fft.BackwardTransformInPlace(plane.data());
}

// Even and odd widths differ in how much padding a row has, and single rows or columns are the
// degenerate ends, so the list mixes them all.
const Size kSizes[] = { { 16, 16 }, { 17, 9 }, { 9, 17 }, { 1, 1 }, { 1, 7 }, { 8, 1 }, { 13, 7 }, { 48, 32 }, { 30, 45 } };

} // namespace

TEST(FourierTransformWrapper, ForwardThenBackwardGivesThePlaneBack)
{
    for (Size s : kSizes) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
        FourierTransformWrapper fft;
        // The area starts away from the origin, yet its size is still s.w by s.h. The raw pointer
        // calls know nothing of position, so the offset must not affect the result.
        fft.Initialize(IntRect(5, -3, 5 + s.w, -3 + s.h), IntRect(6, -2, 7, -1));
        Plane original(s.w, s.h), plane(s.w, s.h);
        original.FillRandom(unsigned(s.w * 100 + s.h));
        plane.storage = original.storage;
        fft.ForwardTransformInPlace(plane.data());
        fft.BackwardTransformInPlace(plane.data());
        // The test applies no scale itself, so the backward transform has to divide by W * H.
        // Without that a 48 x 32 plane would come back 1536 times too large.
        EXPECT_LE(MaxDifference(plane, original), 2e-6f);
    }
}

// The spectrum is the unscaled DFT in FFTW's half-spectrum layout: row v,
// complex value u holds sum over x, y of p(x, y) e^(-2 pi i (ux/W + vy/H)).
TEST(FourierTransformWrapper, SpectrumIsTheHalfSpectrumOfTheDft)
{
    for (Size s : { Size{ 6, 4 }, Size{ 5, 3 }, Size{ 4, 5 }, Size{ 7, 7 } }) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
        FourierTransformWrapper fft;
        fft.Initialize(IntRect(0, 0, s.w, s.h), IntRect(0, 0, s.w, s.h));
        Plane original(s.w, s.h), plane(s.w, s.h);
        original.FillRandom(7);
        plane.storage = original.storage;
        fft.ForwardTransformInPlace(plane.data());
        // Rows run over the full height but columns stop at w / 2, since the spectrum of real
        // input repeats the rest as conjugates. Width 6 gives u = 0 to 3, width 5 gives u = 0 to
        // 2.
        for (int v = 0; v < s.h; ++v)
            for (int u = 0; u <= s.w / 2; ++u) {
                std::complex<double> sum = 0;
                // Every coefficient sums the whole plane in double, which costs (W * H) squared
                // overall and is why the sizes here are small.
                for (int y = 0; y < s.h; ++y)
                    for (int x = 0; x < s.w; ++x)
                        sum += double(original.at(x, y))
                               * std::polar(1.0, -2 * M_PI * (double(u * x) / s.w + double(v * y) / s.h));
                // Real and imaginary parts alternate, so x goes past the last sample into the
                // padding: at width 6, u = 3 reads floats 6 and 7.
                EXPECT_NEAR(plane.at(2 * u, v), sum.real(), 1e-5) << u << "," << v;
                EXPECT_NEAR(plane.at(2 * u + 1, v), sum.imag(), 1e-5) << u << "," << v;
            }
    }
}

TEST(FourierTransformWrapper, DeltaKernelIsTheIdentity)
{
    for (Size s : kSizes) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
        FourierTransformWrapper fft;
        fft.Initialize(IntRect(0, 0, s.w, s.h), IntRect(0, 0, s.w, s.h));
        Plane original(s.w, s.h), plane(s.w, s.h), kernel(s.w, s.h);
        original.FillRandom(3);
        plane.storage = original.storage;
        // A single 1 at (0, 0) has the spectrum 1 everywhere, so the product leaves the plane's
        // spectrum as it was. A tap anywhere else would shift the plane.
        kernel.at(0, 0) = 1.0f;
        ConvolveByFourier(fft, plane, kernel);
        EXPECT_LE(MaxDifference(plane, original), 2e-6f);
    }
}

TEST(FourierTransformWrapper, ProductIsTheCircularConvolution)
{
    for (Size s : { Size{ 8, 6 }, Size{ 7, 5 }, Size{ 16, 9 }, Size{ 5, 12 } }) {
        for (bool productIntoKernel : { false, true }) {
            SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << (productIntoKernel ? " into kernel" : ""));
            FourierTransformWrapper fft;
            fft.Initialize(IntRect(10, 20, 10 + s.w, 20 + s.h), IntRect(11, 21, 12, 22));
            Plane input(s.w, s.h), kernel(s.w, s.h);
            input.FillRandom(11);
            // An asymmetric kernel whose taps wrap around both edges.
            kernel.at(0, 0) = 0.4f;
            kernel.at(1, 0) = 0.25f;
            kernel.at(0, 2) = 0.15f;
            kernel.at(s.w - 1, s.h - 1) = 0.12f;
            // Taps near the far edges act as negative offsets: (w - 1, h - 1) means (-1, -1) and
            // (w - 2, 1) means (-2, 1). The five taps sum to 1, which keeps the result in the
            // range of the input.
            kernel.at(s.w - 2, 1) = 0.08f;

            // The reference has to be computed before the transforms below, because they overwrite
            // input and kernel with their spectra.
            Plane expected(s.w, s.h);
            for (int y = 0; y < s.h; ++y)
                for (int x = 0; x < s.w; ++x) {
                    double sum = 0;
                    // The kernel index adds the size before the second remainder because % keeps
                    // the sign in C++. With x = 0, u = 3 and w = 8, -3 % 8 is -3, plus 8 is 5.
                    for (int v = 0; v < s.h; ++v)
                        for (int u = 0; u < s.w; ++u)
                            sum += double(input.at(u, v)) * kernel.at(((x - u) % s.w + s.w) % s.w, ((y - v) % s.h + s.h) % s.h);
                    expected.at(x, y) = float(sum);
                }

            fft.ForwardTransformInPlace(kernel.data());
            fft.ForwardTransformInPlace(input.data());
            // The product may overwrite either operand, and whichever plane receives it is the one
            // to transform back.
            Plane& result = productIntoKernel ? kernel : input;
            fft.ConvolveInFourierSpace(input.data(), kernel.data(), result.data());
            fft.BackwardTransformInPlace(result.data());
            EXPECT_LE(MaxDifference(result, expected), 2e-6f);
        }
    }
}

// Planes that start off FFTW's SIMD alignment (a view inside a row) take the
// unaligned plans and give the same result.
TEST(FourierTransformWrapper, MisalignedPlanesTransformAlike)
{
    FourierTransformWrapper fft;
    fft.Initialize(IntRect(0, 0, 24, 10), IntRect(0, 0, 24, 10));
    Plane aligned(24, 10), misaligned(24, 10, 1);
    aligned.FillRandom(5);
    // Samples are copied one by one because the two planes start at different offsets in their
    // storage; copying storage whole would shift the samples by one float.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 24; ++x)
            misaligned.at(x, y) = aligned.at(x, y);
    Plane kernelA(24, 10), kernelB(24, 10, 3);
    // Kernel B is off by 3 floats and its plane by 1, so the product also meets two operands of
    // different alignment. The delta moves both planes by two columns and one row.
    kernelA.at(2, 1) = kernelB.at(2, 1) = 1.0f;
    ConvolveByFourier(fft, aligned, kernelA);
    ConvolveByFourier(fft, misaligned, kernelB);
    EXPECT_LE(MaxDifference(aligned, misaligned), 1e-6f);
}

// Planes made for the transform sit at their own document position, keep the
// spectrum's room in their rows and free it as their own.
TEST(FourierTransformWrapper, PlanesMadeForTheTransform)
{
    TestHostMemory::Scope memory;
    // Taken before any plane exists, so that the count after the inner block shows whether both
    // planes gave their memory back.
    const int64_t live = TestHostMemory::LiveBlocks();
    const IntRect area(-7, 12, 8, 22); // 15 x 10
    FourierTransformWrapper fft;
    fft.Initialize(area, IntRect(-6, 13, 0, 20));
    {
        auto plane = FourierTransformWrapper::CreatePlane(area);
        auto kernel = FourierTransformWrapper::CreatePlane(area);
        EXPECT_EQ(plane->Rect(), area);
        // A width of 15 needs 15 / 2 + 1 = 8 complex values, which is 16 floats per row.
        EXPECT_EQ(plane->rowStep, 16);
        // (-6, 13) lies one row and one column into the area, so its offset is 1 * 16 + 1 = 17.
        EXPECT_EQ(plane->PixelAt(-6, 13) - plane->Data(), 17);
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) {
                *plane->PixelAt(x, y) = float(x * 3 + y * y % 7);
                *kernel->PixelAt(x, y) = 0.0f;
            }
        // The delta at the second column of the first row moves every sample
        // one column to the right, the last column wrapping to the first.
        *kernel->PixelAt(area.left + 1, area.top) = 1.0f;
        fft.ForwardTransformInPlace(*kernel);
        fft.ForwardTransformInPlace(*plane);
        fft.ConvolveInFourierSpace(*plane, *kernel, *plane);
        fft.BackwardTransformInPlace(*plane);
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) {
                // Column -7 has no left neighbour and takes its value from column 7, the last one,
                // as the convolution is circular.
                const int from = x == area.left ? area.right - 1 : x - 1;
                EXPECT_NEAR(*plane->PixelAt(x, y), float(from * 3 + y * y % 7), 2e-5f) << x << "," << y;
            }

        // Planes of another layout or size are refused, not overrun.
        SingleChannelImage<float> tight(area);
        EXPECT_THROW(fft.ForwardTransformInPlace(tight), RenderException);
        EXPECT_THROW(fft.BackwardTransformInPlace(tight), RenderException);
        EXPECT_THROW(fft.ConvolveInFourierSpace(*plane, *kernel, tight), RenderException);
        // One row fewer than planned with the same row step, so a check of the row layout alone
        // would let it through.
        auto smaller = FourierTransformWrapper::CreatePlane(IntRect(-7, 12, 8, 21));
        EXPECT_THROW(fft.ForwardTransformInPlace(*smaller), RenderException);
        EXPECT_THROW(fft.ConvolveInFourierSpace(*smaller, *kernel, *plane), RenderException);
    }
    EXPECT_EQ(TestHostMemory::LiveBlocks(), live);

    TestHostMemory::FailOnCall(1);
    EXPECT_THROW(FourierTransformWrapper::CreatePlane(area), std::bad_alloc);
    // The rectangle is only 647 wide, but a padded row takes 648 floats and would end at
    // 2147483648, one more than an int can hold.
    EXPECT_THROW(FourierTransformWrapper::CreatePlane(IntRect(2147483000, 0, 2147483647, 4)), std::bad_alloc);
    EXPECT_EQ(TestHostMemory::LiveBlocks(), live);
}

TEST(FourierTransformWrapper, OutputAreasAndDestroy)
{
    FourierTransformWrapper fft;
    EXPECT_FALSE(fft.HoldsPlan());
    EXPECT_EQ(fft.currentOutputAreaIndex, -1);
    EXPECT_TRUE(fft.outputAreas.empty());
    // With no output areas there is nothing to select, so the index stays at -1 whatever is asked
    // for.
    fft.SetCurrentOutputAreaIndex(3);
    EXPECT_EQ(fft.currentOutputAreaIndex, -1);

    fft.Initialize(IntRect(3, 4, 19, 20), IntRect(5, 6, 10, 10));
    EXPECT_TRUE(fft.HoldsPlan());
    EXPECT_EQ(fft.GetCurrentFourierTransformArea(), IntRect(3, 4, 19, 20));
    ASSERT_EQ(fft.outputAreas.size(), 1u);
    EXPECT_EQ(fft.outputAreas[0], IntRect(5, 6, 10, 10));
    EXPECT_EQ(fft.currentOutputAreaIndex, -1);
    // An index past the end is brought down to the last area: 5 with one area becomes 0.
    // Initialize itself selects none.
    fft.SetCurrentOutputAreaIndex(5);
    EXPECT_EQ(fft.currentOutputAreaIndex, 0);

    // The second round shows that Destroy may be called on a wrapper that is already empty.
    for (int round = 0; round < 2; ++round) {
        fft.Destroy();
        EXPECT_EQ(fft.GetCurrentFourierTransformArea(), IntRect(0, 0, 0, 0));
        EXPECT_EQ(fft.currentOutputAreaIndex, -1);
        EXPECT_TRUE(fft.outputAreas.empty());
        EXPECT_FALSE(fft.HoldsPlan());
    }
    // The plane has the size that was planned before Destroy, so the exceptions come from the
    // missing plan and not from a size mismatch.
    Plane plane(16, 16);
    EXPECT_THROW(fft.ForwardTransformInPlace(plane.data()), RenderException);
    EXPECT_THROW(fft.BackwardTransformInPlace(plane.data()), RenderException);
    EXPECT_THROW(fft.ConvolveInFourierSpace(plane.data(), plane.data(), plane.data()), RenderException);

    // A destroyed wrapper can be set up again.
    fft.Initialize(IntRect(0, 0, 16, 16), IntRect(0, 0, 8, 8));
    EXPECT_TRUE(fft.HoldsPlan());
}

TEST(FourierTransformWrapper, SizesThatCannotBePlannedAreErrors)
{
    FourierTransformWrapper fft;
    EXPECT_THROW(fft.Initialize(IntRect(0, 0, 0, 5), IntRect(0, 0, 1, 1)), RenderException);
    EXPECT_FALSE(fft.HoldsPlan());
    EXPECT_TRUE(fft.outputAreas.empty());
    // The right edge lies left of the left one, which makes the width -2. As with a width of 0,
    // the wrapper is left without a plan.
    EXPECT_THROW(fft.Initialize(IntRect(4, 4, 2, 9), IntRect(0, 0, 1, 1)), RenderException);
    EXPECT_FALSE(fft.HoldsPlan());

    // Planning takes its scratch plane from the pixel allocator: when that
    // fails, Initialize fails cleanly, and a later call plans the size.
    TestHostMemory::Scope memory;
    const int64_t live = TestHostMemory::LiveBlocks();
    TestHostMemory::FailOnCall(1);
    // The failure only strikes if planning allocates, so this needs a size that has not been
    // planned earlier in the process.
    EXPECT_THROW(fft.Initialize(IntRect(0, 0, 211, 97), IntRect(0, 0, 1, 1)), std::bad_alloc);
    EXPECT_FALSE(fft.HoldsPlan());
    EXPECT_EQ(TestHostMemory::LiveBlocks(), live);
    fft.Initialize(IntRect(0, 0, 211, 97), IntRect(0, 0, 1, 1));
    EXPECT_TRUE(fft.HoldsPlan());
    EXPECT_EQ(TestHostMemory::LiveBlocks(), live);
    // A size planned before needs no scratch.
    const int64_t calls = TestHostMemory::Calls();
    // A second wrapper makes no allocator call for the same size, so plans are kept outside the
    // wrapper that made them.
    FourierTransformWrapper again;
    again.Initialize(IntRect(0, 0, 211, 97), IntRect(0, 0, 1, 1));
    EXPECT_EQ(TestHostMemory::Calls(), calls);

    // A plane the allocator cannot give is refused before FFTW sees it.
    TestHostMemory::FailAbove(size_t(1) << 32);
    // This plane would hold about 4e18 floats or 1.6e19 bytes, more than a signed 64-bit byte
    // count can express.
    EXPECT_THROW(fft.Initialize(IntRect(0, 0, 2000000000, 2000000000), IntRect(0, 0, 1, 1)), std::bad_alloc);
}

// Many threads plan new sizes and execute shared ones at once; a kernel that
// is a delta at (dx, dy) shifts the plane circularly by that much.
TEST(FourierTransformWrapper, ManyThreadsPlanAndExecuteAtOnce)
{
    const int threadCount = 12;
    std::latch start(threadCount);
    // Each thread adds only to its own element and the vector never grows, so no lock is needed.
    // The main thread reads the counts after joining.
    std::vector<int> failures(threadCount, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // t is captured by value because the loop changes it while threads run. The latch holds
        // all 12 threads back until the last has started, so that their first plans collide.
        threads.emplace_back([t, &start, &failures] {
            start.arrive_and_wait();
            for (int round = 0; round < 6; ++round) {
                // Odd rounds share sizes between threads, even rounds plan sizes of their own.
                const int w = round % 2 ? 32 + round : 60 + 3 * t + round;
                // Round 1 gives every thread 33 x 20, while round 2 gives thread 4 a size of 74 x
                // 45. The height 41 + t keeps the even rounds' sizes apart between threads.
                const int h = round % 2 ? 20 : 41 + t;
                FourierTransformWrapper fft;
                fft.Initialize(IntRect(0, 0, w, h), IntRect(0, 0, w, h));
                Plane plane(w, h), kernel(w, h), original(w, h);
                original.FillRandom(unsigned(t * 31 + round));
                plane.storage = original.storage;
                const int dx = 1 + t % 3, dy = 2;
                kernel.at(dx, dy) = 1.0f;
                ConvolveByFourier(fft, plane, kernel);
                // The sample now at (x, y) came from dx columns left and dy rows up. Adding w or h
                // first keeps the remainder from going negative: x = 0, dx = 3, w = 33 gives
                // column 30.
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        if (std::fabs(plane.at(x, y) - original.at((x - dx + w) % w, (y - dy + h) % h)) > 2e-6f)
                            ++failures[t];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < threadCount; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

TEST(FourierTransformWrapper, FastLengthsHaveOnlySmallPrimeFactors)
{
    struct Case
    {
        int length, fast;
    };
    // A fast length is the next one built from 2, 3, 5 and 7 alone. 97 is prime and becomes 98 = 2
    // * 7 * 7; 2147 passes over 2156 because of its factor 11 and reaches 2160. Lengths that
    // already qualify, and 0, stay as they are.
    for (Case c : { Case{ 0, 0 }, Case{ 1, 1 }, Case{ 16, 16 }, Case{ 97, 98 }, Case{ 1552, 1568 },
                    Case{ 1600, 1600 }, Case{ 2147, 2160 }, Case{ 4099, 4116 } })
        EXPECT_EQ(FourierTransformWrapper::FastTransformLength(c.length), c.fast) << c.length;
}

TEST(FourierTransformWrapper, StatisticsCountTransformsBySizeOnlyWhileEnabled)
{
    const IntRect area(0, 0, 24, 10);
    FourierTransformWrapper fft;
    fft.Initialize(area, area);
    auto plane = FourierTransformWrapper::CreatePlane(area);
    plane->Fill(1.0f, area);

    // The counters are global to the process, so anything counted before has to be dropped first.
    FourierTransformStatistics::Reset();
    fft.ForwardTransformInPlace(*plane);
    EXPECT_EQ(FourierTransformStatistics::Snapshot().Transforms(), 0);

    FourierTransformStatistics::Enable(true);
    fft.ForwardTransformInPlace(*plane);
    fft.BackwardTransformInPlace(*plane);
    // The raw pointer call counts like the image call, and each call counts once, which makes two
    // backward transforms in total.
    fft.BackwardTransformInPlace(plane->Data());
    FourierTransformStatistics::Enable(false);
    fft.ForwardTransformInPlace(*plane);

    // Switching the statistics off keeps what was counted. The transforms before and after the
    // enabled stretch are missing from it, leaving one forward and two backward.
    const FourierTransformCounts counts = FourierTransformStatistics::Snapshot();
    EXPECT_EQ(counts.forward, 1);
    EXPECT_EQ(counts.backward, 2);
    EXPECT_GE(counts.executeCpuSeconds, 0.0);
    ASSERT_EQ(counts.sizes.size(), 1u);
    EXPECT_EQ(counts.sizes.begin()->first, std::make_pair(24, 10));
    EXPECT_EQ(counts.sizes.begin()->second, 3);
    FourierTransformStatistics::Reset();
    EXPECT_EQ(FourierTransformStatistics::Snapshot().Transforms(), 0);
    EXPECT_TRUE(FourierTransformStatistics::Snapshot().sizes.empty());
}

TEST(FourierTransformWrapper, SpectrumProductIsExactlyTheThreeMultiplicationFormulaInPlaceOrApart)
{
    for (Size s : { Size{ 6, 3 }, Size{ 7, 5 }, Size{ 32, 9 } }) {
        const IntRect area(0, 0, s.w, s.h);
        FourierTransformWrapper fft;
        fft.Initialize(area, area);
        const int64_t floats = FourierTransformWrapper::PlaneFloatCount(s.w, s.h);
        std::mt19937 random(uint32_t(s.w * 31 + s.h));
        std::uniform_real_distribution<float> value(-3.0f, 3.0f);
        std::vector<float> a(static_cast<size_t>(floats)), b(static_cast<size_t>(floats));
        for (size_t i = 0; i < a.size(); ++i) {
            a[i] = value(random);
            b[i] = value(random);
        }
        std::vector<float> want(a.size());
        // The spectrum is walked as one run of complex values, which requires rows without gaps
        // between them. The sizes give 12, 20 and 153 values; the odd 153 leaves a remainder for a
        // loop that takes several at a time.
        const size_t count = size_t(s.w / 2 + 1) * size_t(s.h);
        for (size_t i = 0; i < count; ++i) {
            const float ar = a[2 * i], ai = a[2 * i + 1], br = b[2 * i], bi = b[2 * i + 1];
            const float k1 = ar * br, k2 = ai * bi;
            want[2 * i] = k1 - k2;
            // The imaginary part comes from one product instead of two. For (1 + 2i)(3 + 4i), k1 =
            // 3 and k2 = 8, so the real part is -5 and the imaginary part 3 * 7 - 3 - 8 = 10. The
            // comparison is exact, so the order of the subtractions matters for the rounding.
            want[2 * i + 1] = ((ai + ar) * (bi + br)) - k1 - k2;
        }
        // The calls that write in place work on copies, because a and b must still hold their
        // values for the other calls.
        std::vector<float> apart(a.size(), 0.0f), intoA = a, intoB = b;
        fft.ConvolveInFourierSpace(a.data(), b.data(), apart.data());
        fft.ConvolveInFourierSpace(intoA.data(), b.data(), intoA.data());
        fft.ConvolveInFourierSpace(a.data(), intoB.data(), intoB.data());
        for (size_t i = 0; i < 2 * count; ++i) {
            ASSERT_EQ(apart[i], want[i]) << s.w << "x" << s.h << " at " << i;
            ASSERT_EQ(intoA[i], want[i]) << i;
            ASSERT_EQ(intoB[i], want[i]) << i;
        }
    }
}
