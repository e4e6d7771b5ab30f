#pragma once
// The first stage of the lens-blur pipeline: one task that derives the
// render's values from the parameters and the host, writes them into the
// pipeline's shared state and allocates the block's planes and the layer's
// depth map. Also the encoding of the planes: linear light (samples raised to
// gamma), colour premultiplied by the linearised opacity, positions beyond the
// input mirrored in.
#include <vector>

#include <boost/shared_ptr.hpp>

#include "filter/RenderPipeline.h"
#include "image/pixels/Image.h"

template <typename T>
class SetupRenderStage : public RenderStage<T>
{
public:
    using RenderStage<T>::RenderStage;

    // Exactly one task, whatever the thread count.
    std::vector<boost::shared_ptr<RenderStageTask<T>>> DivideIntoTasks(int threadCount,
                                                                      RenderParameters<T>* params) override;
    // The blur stage's input area, so that the opacity test sees every pixel
    // the blur reads.
    void InputAreaDesired(IntRect const& block, IntRect const& selectionArea, RenderParameters<T> const* params,
                          Vector2<int>& imageSize, IntRect& input) override;
    // 0: the set-up takes no share of the progress.
    double StageProgress(RenderParameters<T>* params) const override;
};

template <typename T>
class SetupRenderStageTask : public TileRenderStageTask<T>
{
public:
    using TileRenderStageTask<T>::TileRenderStageTask;

    void Process() override;
};

// True when the image has opacity and at least one pixel is below full
// opacity (255; 32768 or more for 16-bit; 1.0 or more for float).
template <typename T>
bool HasUsefulOpacityChannel(Image<T> const& image);

// Writes every position of the first plane's rectangle of every plane: colour
// plane k gets powf(c_k, gamma) x powf(a, gamma) and, with an opacity plane
// (the last one), that plane powf(a, gamma); without one a counts as 1. c and
// a are the input pixel's normalised values (8-bit / 255, 16-bit / 32768,
// float as it is) at the position, mirrored into the input's rectangle. The
// planes must all cover the first plane's rectangle; the input must not be
// empty.
template <typename T>
void UnpackInputChannels(Image<T> const& input, float gamma, int colorChannelCount, int planeCount,
                         bool withOpacityPlane, std::vector<boost::shared_ptr<SingleChannelImage<float>>>& planes);

// The normalised value of a sample: 8-bit / 255, 16-bit x 2^-15, float as it is.
inline float NormalizedSample(unsigned char v) { return float(v) / 255.0f; }
inline float NormalizedSample(unsigned short v) { return float(v) * 3.0517578125e-05f; }
inline float NormalizedSample(float v) { return v; }
