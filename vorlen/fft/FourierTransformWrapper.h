#pragma once
// The engine's only access to a fast Fourier transform: a two-dimensional,
// single-precision, real-to-complex transform of one size, forward and
// backward in place, and the element-wise product of two spectra.
//
// The transforms run on FFTW. A plane of W x H samples is transformed in
// place, so its rows must have room for W/2 + 1 complex values: the row step
// is SpectrumRowStep(W) = 2 (W/2 + 1) floats (W of them real samples before
// the forward transform and after the backward one). The spectrum is FFTW's
// half-spectrum layout: row r holds the complex values for the column
// frequencies 0 .. W/2, real and imaginary part side by side. CreatePlane
// makes planes of that layout; planes of any other row step are refused.
//
// Plans are made once per size (FFTW_ESTIMATE, so results do not vary from
// run to run), kept for the life of the process and executed through FFTW's
// new-array interface, so any number of wrappers may run on any threads at
// once. Each wrapper itself is used by one thread at a time.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "image/pixels/Image.h"
#include "image/geometry/IntRect.h"

struct FourierPlanSet;

class FourierTransformWrapper
{
public:
    FourierTransformWrapper() = default;
    ~FourierTransformWrapper();
    FourierTransformWrapper(FourierTransformWrapper const&) = delete;
    FourierTransformWrapper& operator=(FourierTransformWrapper const&) = delete;

    // Sets up the transform for the size of transformArea and makes outputArea
    // the only output area. A size that cannot be planned throws
    // std::bad_alloc (no memory for it) or RenderException (empty, or FFTW
    // refused it); the wrapper then holds no plan.
    void Initialize(IntRect const& transformArea, IntRect const& outputArea);

    IntRect GetCurrentFourierTransformArea() const { return transformArea; }

    // The current index becomes min(index, number of output areas - 1).
    void SetCurrentOutputAreaIndex(int index);

    // The plane's W x H samples are replaced by their unscaled spectrum.
    void ForwardTransformInPlace(SingleChannelImage<float>& plane) const;
    // A spectrum is replaced by the real plane scaled by 1 / (W x H), so a
    // forward and a backward transform together give back the plane.
    void BackwardTransformInPlace(SingleChannelImage<float>& plane) const;
    // The backward transform without its division by W x H: the caller
    // multiplies the samples it uses by BackwardScale(area) itself.
    void BackwardTransformInPlaceUnscaled(SingleChannelImage<float>& plane) const;
    static float BackwardScale(IntRect const& area)
    {
        return 1.0f / float(int64_t(area.Width()) * int64_t(area.Height()));
    }
    // out = a x b, element by element, on spectra of this wrapper's size;
    // out may be a or b. Transformed back, the product is the circular
    // convolution of the two planes over the transform area.
    void ConvolveInFourierSpace(SingleChannelImage<float> const& a, SingleChannelImage<float> const& b,
                                SingleChannelImage<float>& out) const;

    // The same on bare samples laid out as a plane of this wrapper's size
    // with rows of SpectrumRowStep(W) floats.
    void ForwardTransformInPlace(float* samples) const;
    void BackwardTransformInPlace(float* samples) const;
    void ConvolveInFourierSpace(float const* a, float const* b, float* out) const;

    // Empties the output areas, makes the transform area empty, sets the
    // index to -1 and lets go of the plan.
    void Destroy();

    bool HoldsPlan() const { return plans != nullptr; }

    // Floats from one row of a plane to the next for a transform of this width.
    static int SpectrumRowStep(int width) { return 2 * (width / 2 + 1); }
    // An owning plane over area (samples not cleared) whose rows have room for
    // the spectrum. Throws std::bad_alloc when the memory cannot be had.
    static boost::shared_ptr<SingleChannelImage<float>> CreatePlane(IntRect const& area);
    // The smallest length of at least length whose only prime factors are 2,
    // 3, 5 and 7: FFTW is much faster there than at lengths with a large
    // prime factor (1552 = 16 x 97 takes about four times as long as 1600).
    static int FastTransformLength(int length);
    // Floats a plane of this size occupies, computed in 64 bits.
    // FFTW's wisdom: what its planner learnt, as text, so that another
    // process can make the same plans without planning them again (FFTW
    // rejects text that is not its own, or from another FFTW version).
    static bool ImportPlanWisdom(std::string const& text);
    static std::string ExportPlanWisdom();
    // How many plan pairs this process has made so far.
    static int64_t PlanSetsMade();
    // The (width, height) of every transform size planned so far.
    static std::vector<std::pair<int, int>> PlannedSizes();
    // The CPU time the threads of this process spent planning.
    static double PlanningCpuSeconds();

    static int64_t PlaneFloatCount(int width, int height)
    {
        return int64_t(SpectrumRowStep(width)) * int64_t(height);
    }

    IntRect transformArea;
    int32_t currentOutputAreaIndex = -1;
    std::vector<IntRect> outputAreas;

private:
    void ConvolveInHalfSpectrumFormat(float const* a, float const* b, float* out) const;
    void ExecuteBackward(float* samples) const;
    void RequirePlan() const;
    void RequireLayout(SingleChannelImage<float> const& plane) const;

    FourierPlanSet* plans = nullptr;
};
