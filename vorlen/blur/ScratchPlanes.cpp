/*
 * Hands out float planes as views over reusable memory blocks, and passes the bundles of blocks
 * from task to task. Each plane method picks a block and a row length and leaves sizing and growth
 * to one shared function; a block grows but never shrinks while its bundle lives. The pool takes
 * bundles from the end of a list under a mutex, and a lease returns its bundle on destruction,
 * where the size limits decide whether it is kept or freed.
 */
#include "vorlen/blur/ScratchPlanes.h"

#include <boost/make_shared.hpp>
#include <cstdint>
#include <limits>
#include <new>

#include "image/pixels/HostMemory.h"
#include "image/system/ProcessorSpeed.h"
#include "vorlen/fft/FourierTransformWrapper.h"

ScratchPlanes::~ScratchPlanes()
{
    for (Block* block : { &kernel, &work, &weight, &orientation })
        host_free(block->memory);
    for (auto const* blocks : { &inputs, &reduced })
        for (Block const& block : *blocks)
            host_free(block.memory);
}

boost::shared_ptr<SingleChannelImage<float>> ScratchPlanes::PlaneIn(Block& block, IntRect const& area, int rowStep)
{
    if (area.IsEmpty())
        return boost::make_shared<SingleChannelImage<float>>(area);
    const uint64_t floats = uint64_t(rowStep) * uint64_t(area.Height());
    // A row must hold the area's width, and its byte length must fit the int passed to the image
    // below: 600,000,000 floats make 2,400,000,000 bytes, above 2,147,483,647, so that throws.
    if (rowStep < area.Width() || uint64_t(rowStep) * sizeof(float) > uint64_t(std::numeric_limits<int32_t>::max())
        || floats > std::numeric_limits<size_t>::max() / sizeof(float))
        throw std::bad_alloc();
    const size_t bytes = size_t(floats) * sizeof(float);
    // A block that is already large enough is reused with its old contents; growing does not carry
    // them over.
    if (bytes > block.bytes) {
        host_free(block.memory);
        // Emptied before the allocation, so that a failure leaves no freed pointer for the
        // destructor to free again.
        block = Block();
        block.memory = host_malloc(bytes);
        if (!block.memory)
            throw std::bad_alloc();
        if (bytes >= kLargePageBlockBytes)
            AdviseLargePages(block.memory, bytes);
        block.bytes = bytes;
    }
    return boost::make_shared<SingleChannelImage<float>>(MVImageBuffer(static_cast<uint8_t*>(block.memory),
                                                                       rowStep * int(sizeof(float)),
                                                                       int(sizeof(float)), int(sizeof(float)), 1, area));
}

boost::shared_ptr<SingleChannelImage<float>> ScratchPlanes::KernelPlane(IntRect const& area)
{
    return PlaneIn(kernel, area, FourierTransformWrapper::SpectrumRowStep(area.Width()));
}

boost::shared_ptr<SingleChannelImage<float>> ScratchPlanes::WorkPlane(IntRect const& area)
{
    return PlaneIn(work, area, FourierTransformWrapper::SpectrumRowStep(area.Width()));
}

boost::shared_ptr<SingleChannelImage<float>> ScratchPlanes::WeightPlane(IntRect const& area)
{
    return PlaneIn(weight, area, area.Width());
}

boost::shared_ptr<SingleChannelImage<float>> ScratchPlanes::OrientationPlane(IntRect const& area)
{
    return PlaneIn(orientation, area, area.Width());
}

boost::shared_ptr<SingleChannelImage<float>> ScratchPlanes::InputPlane(size_t index, IntRect const& area)
{
    // Growing the list moves only the block records, not the memory they point to, so views of
    // other indices stay valid.
    if (index >= inputs.size())
        inputs.resize(index + 1);
    return PlaneIn(inputs[index], area, area.Width());
}

boost::shared_ptr<SingleChannelImage<float>> ScratchPlanes::ReducedPlane(size_t index, IntRect const& area)
{
    if (index >= reduced.size())
        reduced.resize(index + 1);
    return PlaneIn(reduced[index], area, area.Width());
}

size_t ScratchPlanes::Bytes() const
{
    size_t bytes = kernel.bytes + work.bytes + weight.bytes + orientation.bytes;
    for (auto const* blocks : { &inputs, &reduced })
        for (Block const& block : *blocks)
            bytes += block.bytes;
    return bytes;
}

ScratchPlanesPool::Lease ScratchPlanesPool::Take()
{
    Lease lease;
    lease.pool = this;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!kept.empty()) {
            lease.scratch = std::move(kept.back());
            kept.pop_back();
            // Subtracts what Give added, since a bundle does not change size while kept.
            keptBytes -= lease.scratch->Bytes();
        }
    }
    if (!lease.scratch)
        lease.scratch = std::make_unique<ScratchPlanes>();
    return lease;
}

void ScratchPlanesPool::Give(std::unique_ptr<ScratchPlanes> scratch)
{
    // Measured on return because the planes may have grown during the lease.
    const size_t bytes = scratch->Bytes();
    if (bytes > bundleLimit)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // With 70 bytes kept and a limit of 100, a bundle of 40 is freed and one of 30 is kept.
        if (keptBytes + bytes <= keptLimit) {
            keptBytes += bytes;
            kept.push_back(std::move(scratch));
        }
    }
    // A scratch not kept is freed here, outside the lock.
}

size_t ScratchPlanesPool::KeptBytes() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return keptBytes;
}

size_t ScratchPlanesPool::KeptCount() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return kept.size();
}
