#pragma once
// Working memory for the planes of one blur task at a time, handed on from
// task to task. Every tile of a block needs input, weight and work planes of
// about the same sizes; memory given back to the system and asked for again
// costs a first touch of fresh pages, which on some machines costs as much
// as the pass that fills them. A scratch keeps one block per kind of plane
// and grows it when a plane needs more.
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "image/pixels/Image.h"

class ScratchPlanes
{
public:
    ScratchPlanes() = default;
    ~ScratchPlanes();
    ScratchPlanes(ScratchPlanes const&) = delete;
    ScratchPlanes& operator=(ScratchPlanes const&) = delete;

    // Planes over area (not cleared), as views of the scratch's memory: a
    // view stays valid until the same kind of plane is asked for again or
    // the scratch goes. Kernel and work planes have the transform layout
    // (rows of FourierTransformWrapper::SpectrumRowStep floats), the others
    // rows as wide as the area. Throws std::bad_alloc when no memory can be
    // had.
    boost::shared_ptr<SingleChannelImage<float>> KernelPlane(IntRect const& area);
    boost::shared_ptr<SingleChannelImage<float>> WorkPlane(IntRect const& area);
    boost::shared_ptr<SingleChannelImage<float>> WeightPlane(IntRect const& area);
    boost::shared_ptr<SingleChannelImage<float>> OrientationPlane(IntRect const& area);
    boost::shared_ptr<SingleChannelImage<float>> InputPlane(size_t index, IntRect const& area);
    // The input planes averaged over blocks, for the levels convolved at a
    // reduced scale (rows as wide as the area).
    boost::shared_ptr<SingleChannelImage<float>> ReducedPlane(size_t index, IntRect const& area);

    // The bytes the scratch holds.
    size_t Bytes() const;

private:
    struct Block
    {
        void* memory = nullptr;
        size_t bytes = 0;
    };
    static boost::shared_ptr<SingleChannelImage<float>> PlaneIn(Block& block, IntRect const& area, int rowStep);

    Block kernel, work, weight, orientation;
    std::vector<Block> inputs, reduced;
};

// The scratches of one block's tasks: a task takes one for its run and gives
// it back; the one given back last is taken first. Scratches are kept while
// each holds at most bundleLimit bytes and all kept together at most
// keptLimit; others are freed when given back, so that large tiles keep no
// memory beyond their run.
class ScratchPlanesPool
{
public:
    ScratchPlanesPool(size_t bundleLimit, size_t keptLimit) : bundleLimit(bundleLimit), keptLimit(keptLimit) {}

    // Gives the scratch back to its pool when it goes.
    class Lease
    {
    public:
        Lease() = default;
        Lease(Lease&&) = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease()
        {
            if (pool && scratch)
                pool->Give(std::move(scratch));
        }
        ScratchPlanes* get() const { return scratch.get(); }

    private:
        friend class ScratchPlanesPool;
        ScratchPlanesPool* pool = nullptr;
        std::unique_ptr<ScratchPlanes> scratch;
    };

    // The pool must outlive the lease.
    Lease Take();
    size_t KeptBytes() const;
    size_t KeptCount() const;

private:
    void Give(std::unique_ptr<ScratchPlanes> scratch);

    mutable std::mutex mutex;
    std::vector<std::unique_ptr<ScratchPlanes>> kept;
    size_t keptBytes = 0;
    const size_t bundleLimit;
    const size_t keptLimit;
};
