#pragma once
// The input and output images of the final render's last block, kept for its
// next block or render of the same area and organisation: fresh memory costs
// its first touch, in which the system clears every page, and for a large
// image that is a good part of the render outside its transforms. A block of
// another area frees them first.
#include <boost/shared_ptr.hpp>

#include "image/geometry/IntRect.h"
#include "image/pixels/Image.h"

template <typename T>
class KeptBlockImages
{
public:
    // The kept output (input) image when it covers area with this
    // organisation and nothing else holds it; null otherwise. Either way the
    // image is no longer kept.
    boost::shared_ptr<Image<T>> TakeOutput(PixelOrganization const& organization, IntRect const& area)
    {
        return Take(output, organization, area);
    }
    boost::shared_ptr<Image<T>> TakeInput(PixelOrganization const& organization, IntRect const& area)
    {
        return Take(input, organization, area);
    }

    // Keeps a written block's images (either may be null).
    void Keep(boost::shared_ptr<Image<T>> blockInput, boost::shared_ptr<Image<T>> blockOutput)
    {
        input = std::move(blockInput);
        output = std::move(blockOutput);
    }

    Image<T> const* Input() const { return input.get(); }
    Image<T> const* Output() const { return output.get(); }

private:
    static boost::shared_ptr<Image<T>> Take(boost::shared_ptr<Image<T>>& kept, PixelOrganization const& organization,
                                            IntRect const& area)
    {
        boost::shared_ptr<Image<T>> image = std::move(kept);
        kept.reset();
        if (image && image.use_count() == 1 && image->Rect() == area && image->organization == organization
            && image->buffer.ownsData)
            return image;
        return {};
    }

    boost::shared_ptr<Image<T>> input;
    boost::shared_ptr<Image<T>> output;
};
