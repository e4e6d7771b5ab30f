#include "vorlen/fft/FourierTransformWrapper.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include <boost/make_shared.hpp>
#include <fftw3.h>

#include "filter/base/MVResult.h"
#include "image/pixels/HostMemory.h"
#include "image/system/ProcessorSpeed.h"
#include "vorlen/fft/FourierTransformStatistics.h"

// The plans of one transform size. FFTW lets a plan run on other arrays than
// the one it was made for only when they share its alignment, so each
// direction has a plan for SIMD-aligned planes and, made on first need, one
// that accepts any alignment (views that start inside a row of their owner).
struct FourierPlanSet
{
    int width = 0;
    int height = 0;
    fftwf_plan forward = nullptr;
    fftwf_plan backward = nullptr;
    std::once_flag unalignedOnce;
    std::atomic<bool> unalignedMade{ false };
    fftwf_plan forwardUnaligned = nullptr;
    fftwf_plan backwardUnaligned = nullptr;
};

namespace {

// FFTW's planner, wisdom import and export and plan destruction share global
// state: they run under this lock (FFTW's own thread-safe planner only
// covers making and destroying plans).
std::mutex& PlannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::atomic<int64_t> plansMade{ 0 };
std::atomic<int64_t> planningNanoseconds{ 0 };

// Process-wide plans, one set per size, made on first use and kept until
// exit. The cache's lock guards only the table: a size is planned under its
// own entry's lock, so threads whose plans exist never wait for the planning
// of another size (FFTW serialises planners among themselves).
class FourierPlanCache
{
public:
    static FourierPlanCache& Instance()
    {
        static FourierPlanCache cache;
        return cache;
    }

    FourierPlanSet& PlansFor(int width, int height)
    {
        Entry* entry;
        {
            std::lock_guard<std::mutex> lock(mutex);
            std::unique_ptr<Entry>& slot = entries[std::make_pair(width, height)];
            if (!slot)
                slot = std::make_unique<Entry>();
            entry = slot.get();
        }
        if (entry->made.load(std::memory_order_acquire))
            return entry->set;
        std::lock_guard<std::mutex> planning(entry->mutex);
        if (!entry->made.load(std::memory_order_relaxed)) {
            // The pixel allocator may have to reach another thread (a plug-in
            // host serves it on its main thread): never call it under the
            // table's lock.
            PlanningScratch scratch(width, height);
            MakePlans(width, height, scratch.plane, entry->set);
            entry->made.store(true, std::memory_order_release);
        }
        return entry->set;
    }

    // Makes the set's plans for unaligned planes once.
    static void RequireUnaligned(FourierPlanSet& set)
    {
        if (set.unalignedMade.load(std::memory_order_acquire))
            return;
        std::call_once(set.unalignedOnce, [&set] {
            PlanningScratch scratch(set.width, set.height);
            PlanPair(set.width, set.height, scratch.plane, FFTW_ESTIMATE | FFTW_UNALIGNED, set.forwardUnaligned,
                     set.backwardUnaligned);
            set.unalignedMade.store(true, std::memory_order_release);
        });
    }

    // The sizes whose plans exist, in ascending order.
    std::vector<std::pair<int, int>> Sizes()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::pair<int, int>> sizes;
        for (auto const& entry : entries)
            if (entry.second->made.load(std::memory_order_acquire))
                sizes.push_back(entry.first);
        return sizes;
    }

    ~FourierPlanCache()
    {
        for (auto& entry : entries)
            DestroyPlans(entry.second->set);
    }

private:
    struct Entry
    {
        std::mutex mutex;
        std::atomic<bool> made{ false };
        FourierPlanSet set;
    };

    FourierPlanCache() { fftwf_make_planner_thread_safe(); }

    static void DestroyPlans(FourierPlanSet& set)
    {
        std::lock_guard<std::mutex> planner(PlannerMutex());
        for (fftwf_plan* p : { &set.forward, &set.backward, &set.forwardUnaligned, &set.backwardUnaligned }) {
            if (*p)
                fftwf_destroy_plan(*p);
            *p = nullptr;
        }
    }

    // FFTW_ESTIMATE neither reads nor writes the arrays while planning, but it
    // takes their addresses, strides and alignment from them: plan on a
    // scratch plane of the real layout, from the pixel allocator.
    struct PlanningScratch
    {
        PlanningScratch(int width, int height)
        {
            const int64_t floats = FourierTransformWrapper::PlaneFloatCount(width, height);
            if (uint64_t(floats) > (std::numeric_limits<size_t>::max() - alignment) / sizeof(float))
                throw std::bad_alloc();
            memory = host_malloc(size_t(floats) * sizeof(float) + alignment);
            if (!memory)
                throw std::bad_alloc();
            const auto address = reinterpret_cast<uintptr_t>(memory);
            plane = reinterpret_cast<float*>((address + alignment - 1) & ~uintptr_t(alignment - 1));
        }
        ~PlanningScratch() { host_free(memory); }
        PlanningScratch(PlanningScratch const&) = delete;
        PlanningScratch& operator=(PlanningScratch const&) = delete;

        static constexpr size_t alignment = 16;
        void* memory = nullptr;
        float* plane = nullptr;
    };

    // A forward and a backward plan of one size on plane, under the planner's
    // lock, counted and timed; both or neither (a RenderException).
    static void PlanPair(int width, int height, float* plane, unsigned flags, fftwf_plan& forward,
                         fftwf_plan& backward)
    {
        auto* spectrum = reinterpret_cast<fftwf_complex*>(plane);
        const int64_t start = FourierTransformStatistics::ThreadCpuNanoseconds();
        std::lock_guard<std::mutex> planner(PlannerMutex());
        fftwf_plan f = fftwf_plan_dft_r2c_2d(height, width, plane, spectrum, flags);
        fftwf_plan b = fftwf_plan_dft_c2r_2d(height, width, spectrum, plane, flags);
        plansMade.fetch_add(1, std::memory_order_relaxed);
        planningNanoseconds.fetch_add(FourierTransformStatistics::ThreadCpuNanoseconds() - start,
                                      std::memory_order_relaxed);
        if (!f || !b) {
            if (f)
                fftwf_destroy_plan(f);
            if (b)
                fftwf_destroy_plan(b);
            throw RenderException();
        }
        forward = f;
        backward = b;
    }

    static void MakePlans(int width, int height, float* plane, FourierPlanSet& set)
    {
        PlanPair(width, height, plane, FFTW_ESTIMATE, set.forward, set.backward);
        set.width = width;
        set.height = height;
    }

    std::mutex mutex;
    std::map<std::pair<int, int>, std::unique_ptr<Entry>> entries;
};

bool IsAligned(float const* samples)
{
    return fftwf_alignment_of(const_cast<float*>(samples)) == 0;
}

} // namespace

bool FourierTransformWrapper::ImportPlanWisdom(std::string const& text)
{
    if (text.empty() || text.find('\0') != std::string::npos)
        return false;
    FourierPlanCache::Instance();
    std::lock_guard<std::mutex> planner(PlannerMutex());
    return fftwf_import_wisdom_from_string(text.c_str()) != 0;
}

std::string FourierTransformWrapper::ExportPlanWisdom()
{
    FourierPlanCache::Instance();
    std::lock_guard<std::mutex> planner(PlannerMutex());
    char* text = fftwf_export_wisdom_to_string();
    if (!text)
        throw std::bad_alloc();
    std::string result(text);
    std::free(text);
    return result;
}

std::vector<std::pair<int, int>> FourierTransformWrapper::PlannedSizes()
{
    return FourierPlanCache::Instance().Sizes();
}

int64_t FourierTransformWrapper::PlanSetsMade()
{
    return plansMade.load(std::memory_order_relaxed);
}

double FourierTransformWrapper::PlanningCpuSeconds()
{
    return double(planningNanoseconds.load(std::memory_order_relaxed)) * 1e-9;
}

FourierTransformWrapper::~FourierTransformWrapper()
{
    Destroy();
}

void FourierTransformWrapper::Initialize(IntRect const& area, IntRect const& outputArea)
{
    outputAreas.clear();
    transformArea = area;
    currentOutputAreaIndex = -1;
    plans = nullptr;
    if (area.IsEmpty())
        throw RenderException();
    plans = &FourierPlanCache::Instance().PlansFor(area.Width(), area.Height());
    outputAreas.push_back(outputArea);
}

void FourierTransformWrapper::SetCurrentOutputAreaIndex(int index)
{
    const int last = int(outputAreas.size()) - 1;
    currentOutputAreaIndex = index < last ? index : last;
}

void FourierTransformWrapper::RequirePlan() const
{
    if (!plans)
        throw RenderException();
}

boost::shared_ptr<SingleChannelImage<float>> FourierTransformWrapper::CreatePlane(IntRect const& area)
{
    // Allocated as a plane as wide as its row step, then narrowed to the
    // area: it keeps the longer rows and frees them as its own.
    const int64_t right = int64_t(area.left) + SpectrumRowStep(std::max(0, area.Width()));
    if (right > std::numeric_limits<int32_t>::max())
        throw std::bad_alloc();
    auto plane = boost::make_shared<SingleChannelImage<float>>(
        IntRect(area.left, area.top, int32_t(right), std::max(area.top, area.bottom)));
    plane->buffer.rect = area;
    // Large transform planes are kept and used again within a render (kernel
    // spectra, working planes): huge pages spare their page faults and TLB
    // misses there, where for images a render touches once they would cost
    // more than they spare.
    const size_t bytes = size_t(PlaneFloatCount(area.Width(), area.Height())) * sizeof(float);
    if (bytes >= kLargePageBlockBytes)
        AdviseLargePages(plane->Data(), bytes);
    return plane;
}

void FourierTransformWrapper::RequireLayout(SingleChannelImage<float> const& plane) const
{
    RequirePlan();
    const int width = transformArea.Width();
    if (plane.Width() != width || plane.Height() != transformArea.Height() || plane.rowStep != SpectrumRowStep(width)
        || plane.pixelStep != 1)
        throw RenderException();
}

void FourierTransformWrapper::ForwardTransformInPlace(SingleChannelImage<float>& plane) const
{
    RequireLayout(plane);
    ForwardTransformInPlace(plane.Data());
}

void FourierTransformWrapper::BackwardTransformInPlace(SingleChannelImage<float>& plane) const
{
    RequireLayout(plane);
    BackwardTransformInPlace(plane.Data());
}

void FourierTransformWrapper::ConvolveInFourierSpace(SingleChannelImage<float> const& a,
                                                     SingleChannelImage<float> const& b,
                                                     SingleChannelImage<float>& out) const
{
    RequireLayout(a);
    RequireLayout(b);
    RequireLayout(out);
    ConvolveInHalfSpectrumFormat(a.Data(), b.Data(), out.Data());
}

void FourierTransformWrapper::ForwardTransformInPlace(float* samples) const
{
    RequirePlan();
    fftwf_plan plan = plans->forward;
    if (!IsAligned(samples)) {
        FourierPlanCache::RequireUnaligned(*plans);
        plan = plans->forwardUnaligned;
    }
    if (!FourierTransformStatistics::Enabled()) {
        fftwf_execute_dft_r2c(plan, samples, reinterpret_cast<fftwf_complex*>(samples));
        return;
    }
    const int64_t start = FourierTransformStatistics::ThreadCpuNanoseconds();
    fftwf_execute_dft_r2c(plan, samples, reinterpret_cast<fftwf_complex*>(samples));
    FourierTransformStatistics::Record(true, transformArea.Width(), transformArea.Height(),
                                       FourierTransformStatistics::ThreadCpuNanoseconds() - start);
}

void FourierTransformWrapper::ExecuteBackward(float* samples) const
{
    RequirePlan();
    fftwf_plan plan = plans->backward;
    if (!IsAligned(samples)) {
        FourierPlanCache::RequireUnaligned(*plans);
        plan = plans->backwardUnaligned;
    }
    if (!FourierTransformStatistics::Enabled()) {
        fftwf_execute_dft_c2r(plan, reinterpret_cast<fftwf_complex*>(samples), samples);
        return;
    }
    const int64_t start = FourierTransformStatistics::ThreadCpuNanoseconds();
    fftwf_execute_dft_c2r(plan, reinterpret_cast<fftwf_complex*>(samples), samples);
    FourierTransformStatistics::Record(false, transformArea.Width(), transformArea.Height(),
                                       FourierTransformStatistics::ThreadCpuNanoseconds() - start);
}

void FourierTransformWrapper::BackwardTransformInPlaceUnscaled(SingleChannelImage<float>& plane) const
{
    RequireLayout(plane);
    ExecuteBackward(plane.Data());
}

void FourierTransformWrapper::BackwardTransformInPlace(float* samples) const
{
    ExecuteBackward(samples);
    const int width = transformArea.Width();
    const int height = transformArea.Height();
    const int rowStep = SpectrumRowStep(width);
    const float scale = BackwardScale(transformArea);
    for (int r = 0; r < height; ++r) {
        float* row = samples + int64_t(r) * rowStep;
        int c = 0;
        // Blocks of eight, which the compiler turns into vector multiplies.
        for (; c + 8 <= width; c += 8)
            for (int k = 0; k < 8; ++k)
                row[c + k] *= scale;
        for (; c < width; ++c)
            row[c] *= scale;
    }
}

void FourierTransformWrapper::ConvolveInFourierSpace(float const* a, float const* b, float* out) const
{
    RequirePlan();
    ConvolveInHalfSpectrumFormat(a, b, out);
}

// The half spectrum of every row lies contiguously, row after row, so the
// product is one pass over H x (W/2 + 1) complex values, three
// multiplications each. All four inputs of a value are read before its
// outputs are written, so out may alias a or b.
namespace {

// One complex value; all four inputs are read before the outputs are written.
inline void MultiplyOne(float const* a, float const* b, float* out)
{
    const float ar = a[0], ai = a[1];
    const float br = b[0], bi = b[1];
    const float k1 = ar * br;
    const float k2 = ai * bi;
    out[0] = k1 - k2;
    out[1] = ((ai + ar) * (bi + br)) - k1 - k2;
}

// Two complex values at a time in vector registers: the same operations on
// each value as MultiplyOne (products and sums only swap their
// operands), so the same results.
using Float4 = float __attribute__((vector_size(16)));
using Int4 = int __attribute__((vector_size(16)));

inline void MultiplyTwo(float const* a, float const* b, float* out)
{
    Float4 A, B;
    std::memcpy(&A, a, sizeof A);
    std::memcpy(&B, b, sizeof B);
    const Float4 P = A * B;                                   // ar br, ai bi
    const Float4 SA = A + __builtin_shuffle(A, Int4{ 1, 0, 3, 2 }); // ai + ar
    const Float4 SB = B + __builtin_shuffle(B, Int4{ 1, 0, 3, 2 });
    const Float4 Q = SA * SB;
    const Float4 K1 = __builtin_shuffle(P, Int4{ 0, 0, 2, 2 });
    const Float4 K2 = __builtin_shuffle(P, Int4{ 1, 1, 3, 3 });
    const Float4 real = K1 - K2;
    const Float4 imaginary = (Q - K1) - K2;
    const Float4 result = __builtin_shuffle(real, imaginary, Int4{ 0, 5, 2, 7 });
    std::memcpy(out, &result, sizeof result);
}

// Four complex values at a time, for processors with AVX2: the same
// operations on each value as MultiplyTwo, so the same results.
using Float8 = float __attribute__((vector_size(32)));
using Int8 = int __attribute__((vector_size(32)));

__attribute__((target("avx2"))) inline void MultiplyFour(float const* a, float const* b, float* out)
{
    Float8 A, B;
    std::memcpy(&A, a, sizeof A);
    std::memcpy(&B, b, sizeof B);
    const Float8 P = A * B;
    const Float8 SA = A + __builtin_shuffle(A, Int8{ 1, 0, 3, 2, 5, 4, 7, 6 });
    const Float8 SB = B + __builtin_shuffle(B, Int8{ 1, 0, 3, 2, 5, 4, 7, 6 });
    const Float8 Q = SA * SB;
    const Float8 K1 = __builtin_shuffle(P, Int8{ 0, 0, 2, 2, 4, 4, 6, 6 });
    const Float8 K2 = __builtin_shuffle(P, Int8{ 1, 1, 3, 3, 5, 5, 7, 7 });
    const Float8 real = K1 - K2;
    const Float8 imaginary = (Q - K1) - K2;
    const Float8 result = __builtin_shuffle(real, imaginary, Int8{ 0, 9, 2, 11, 4, 13, 6, 15 });
    std::memcpy(out, &result, sizeof result);
}

// The values from 0 on in blocks of four; returns how many it did.
__attribute__((target("avx2"))) int64_t MultiplySpectraByFours(float const* a, float const* b, float* out,
                                                                int64_t count)
{
    int64_t i = 0;
    for (; i + 4 <= count; i += 4)
        MultiplyFour(a + 2 * i, b + 2 * i, out + 2 * i);
    return i;
}

// out may be a or b: each pair of values is read whole before it is written.
void MultiplySpectra(float const* a, float const* b, float* out, int64_t count)
{
    int64_t i = ProcessorHasAvx2() ? MultiplySpectraByFours(a, b, out, count) : 0;
    for (; i + 2 <= count; i += 2)
        MultiplyTwo(a + 2 * i, b + 2 * i, out + 2 * i);
    for (; i < count; ++i)
        MultiplyOne(a + 2 * i, b + 2 * i, out + 2 * i);
}

} // namespace

void FourierTransformWrapper::ConvolveInHalfSpectrumFormat(float const* a, float const* b, float* out) const
{
    const int64_t count = int64_t(transformArea.Width() / 2 + 1) * int64_t(transformArea.Height());
    // Operands that are out itself or lie apart from it take the vector loop.
    auto fits = [&](float const* p) { return p == out || p + 2 * count <= out || p >= out + 2 * count; };
    if (fits(a) && fits(b)) {
        MultiplySpectra(a, b, out, count);
        return;
    }
    for (int64_t i = 0; i < count; ++i)
        MultiplyOne(a + 2 * i, b + 2 * i, out + 2 * i);
}

int FourierTransformWrapper::FastTransformLength(int length)
{
    if (length <= 1)
        return length;
    const int64_t limit = std::numeric_limits<int32_t>::max();
    for (int64_t n = length; n <= limit; ++n) {
        int64_t rest = n;
        for (int64_t factor : { 2, 3, 5, 7 })
            while (rest % factor == 0)
                rest /= factor;
        if (rest == 1)
            return int(n);
    }
    return length;
}

void FourierTransformWrapper::Destroy()
{
    outputAreas.clear();
    transformArea.MakeEmpty();
    currentOutputAreaIndex = -1;
    plans = nullptr;
}
