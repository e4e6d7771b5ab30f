#pragma once
// Iterators that walk a rectangle of an image (or of a bare IntRect) pixel by
// pixel and report progress after every finished row (column for the
// column-order iterator) as start + done / total x (end - start).
//
//     Image<T>::LeftToRightTopToBottomIterator it(image);
//     for (it.Start(rect, sink, 0.0, 1.0); it.Iterating(); it++)
//         it.pixel[0] = ...;   // it.x, it.y: the current position
//
// The concrete classes are final, so a caller that names one steps it without
// virtual dispatch. The rectangle must lie inside the image (nothing is
// clipped); the image must outlive the iterator. Iterators are not copied.
//
// The pixel of a colour iterator points into the image from construction on
// (its first value until Start), never at the pixel's own storage: then the
// compiler knows that writes through it cannot change the iterator, and keeps
// the iterator in registers as it would a plain pointer loop. A step costs a
// pointer addition, the position's increment and one compare; the count of
// pixels done is brought up to date at the end of each row (or column).
#include <cstdint>

#include "filter/base/Progress.h"
#include "image/pixels/Image.h"

namespace ImageIteratorDetail {
[[gnu::noinline, gnu::cold]] inline void Report(ProgressUpdateSink* sink, int64_t done, int64_t total, double start,
                                                double end)
{
    if (sink)
        sink->Update(start + double(done) / double(total) * (end - start));
}

// What every iterator holds and does: the rectangle, the position, the
// progress over it, and the start and step bodies, row by row or (Columns)
// column by column. The image iterators add their pointer, moved by step
// along a line and by skip at its end. With Flagged, whether the walk goes
// on is kept in a flag set at its end (the read-only iterators' form);
// without, it is the position's compare.
template <bool Columns, bool Flagged>
struct Walk
{
    // Starts at the rectangle's first point; false (and nothing to iterate)
    // when it is empty.
    bool StartWalk(IntRect const& r, ProgressUpdateSink* s, double from, double to)
    {
        rect = r;
        if constexpr (Flagged)
            iterating = false;
        if constexpr (Columns) {
            y = r.top;
            if (r.IsEmpty()) {
                x = r.right;
                return false;
            }
            x = r.left;
        } else {
            x = r.left;
            if (r.IsEmpty()) {
                y = r.bottom;
                return false;
            }
            y = r.top;
        }
        if constexpr (Flagged)
            iterating = true;
        done = 0;
        total = int64_t(r.Width()) * r.Height();
        sink = s;
        start = from;
        end = to;
        return true;
    }

    // The pointer's steps along a line of the rectangle and from a line's
    // end to the next line's start, in samples of image.
    template <typename Plane>
    void SetSteps(Plane const& image)
    {
        if constexpr (Columns) {
            step = image.rowStep;
            skip = image.pixelStep - image.rowStep * rect.Height();
        } else {
            step = image.pixelStep;
            skip = image.rowStep - image.pixelStep * rect.Width();
        }
    }

    // Moves to the next point; at a line's end to the next line's first
    // point, where lineEnded (the pointer's skip) runs before the progress
    // is reported.
    template <typename LineEnded>
    [[gnu::always_inline]] void StepWalk(LineEnded&& lineEnded)
    {
        if constexpr (Columns) {
            if (++y == rect.bottom) [[unlikely]] {
                done += rect.bottom - rect.top;
                y = rect.top;
                ++x;
                lineEnded();
                Report(sink, done, total, start, end);
            }
        } else {
            if (++x == rect.right) [[unlikely]] {
                done += rect.right - rect.left;
                x = rect.left;
                ++y;
                lineEnded();
                if constexpr (Flagged) {
                    if (y == rect.bottom)
                        iterating = false;
                }
                Report(sink, done, total, start, end);
            }
        }
    }

    bool WalkGoesOn() const
    {
        if constexpr (Flagged)
            return iterating;
        else
            return Columns ? x < rect.right : y < rect.bottom;
    }
    bool AtLineStart() const { return Columns ? y == rect.top : x == rect.left; }

    IntRect rect;
    int32_t x = 0;
    int32_t y = 0;
    int64_t done = 0;  // pixels of the rows (columns) finished so far
    int64_t total = 0;
    ProgressUpdateSink* sink = nullptr;
    double start = 0.0;
    double end = 0.0;
    int32_t step = 0;
    int32_t skip = 0;
    bool iterating = false; // with Flagged only
};

// The interface's overrides of every image iterator, on Walk: the derived
// class (final, named by the image class) holds the image and its pointer
// and gives them through Plane() and Cursor().
template <typename Derived, typename Interface, bool Columns, bool Flagged>
class ImageWalk : public Walk<Columns, Flagged>, public Interface
{
public:
    void Start(IntRect const& r, ProgressUpdateSink* s, double from, double to) override
    {
        if (!this->StartWalk(r, s, from, to))
            return;
        Derived& self = static_cast<Derived&>(*this);
        self.Cursor() = self.PointerAt(r.left, r.top);
        this->SetSteps(self.Plane());
    }
    void Start(ProgressUpdateSink* s, double from, double to) override
    {
        Start(static_cast<Derived&>(*this).Plane().Rect(), s, from, to);
    }
    void operator++(int) override
    {
        auto& cursor = static_cast<Derived&>(*this).Cursor();
        cursor += this->step;
        this->StepWalk([this, &cursor] { cursor += this->skip; });
    }
    bool Iterating() const override { return this->WalkGoesOn(); }
    bool AtRowStart() const override { return this->AtLineStart(); }
};
}

// ---- interfaces ---------------------------------------------------------

template <typename T>
class Image<T>::IteratorInterface
{
public:
    virtual ~IteratorInterface() = default;
    virtual void Start(IntRect const& rect, ProgressUpdateSink* sink, double start, double end) = 0;
    // The same over the image's whole rectangle.
    virtual void Start(ProgressUpdateSink* sink, double start, double end) = 0;
    virtual void operator++(int) = 0;
    virtual bool Iterating() const = 0;
    virtual bool AtRowStart() const = 0;
};

template <typename T>
class Image<T>::ConstIteratorInterface
{
public:
    virtual ~ConstIteratorInterface() = default;
    virtual void Start(IntRect const& rect, ProgressUpdateSink* sink, double start, double end) = 0;
    virtual void Start(ProgressUpdateSink* sink, double start, double end) = 0;
    virtual void operator++(int) = 0;
    virtual bool Iterating() const = 0;
    virtual bool AtRowStart() const = 0;
};

template <typename T>
class SingleChannelImage<T>::IteratorInterface
{
public:
    virtual ~IteratorInterface() = default;
    virtual void Start(IntRect const& rect, ProgressUpdateSink* sink, double start, double end) = 0;
    virtual void Start(ProgressUpdateSink* sink, double start, double end) = 0;
    virtual void operator++(int) = 0;
    virtual bool Iterating() const = 0;
    virtual bool AtRowStart() const = 0;
};

template <typename T>
class SingleChannelImage<T>::ConstIteratorInterface
{
public:
    virtual ~ConstIteratorInterface() = default;
    virtual void Start(IntRect const& rect, ProgressUpdateSink* sink, double start, double end) = 0;
    virtual void Start(ProgressUpdateSink* sink, double start, double end) = 0;
    virtual void operator++(int) = 0;
    virtual bool Iterating() const = 0;
    virtual bool AtRowStart() const = 0;
};

// An iterator over the points of a bare rectangle.
class RectIteratorInterface
{
public:
    virtual ~RectIteratorInterface() = default;
    virtual void Start(IntRect const& rect, ProgressUpdateSink* sink, double start, double end) = 0;
    virtual void operator++(int) = 0;
    virtual bool Iterating() const = 0;
    virtual bool AtRowStart() const = 0;
};

// ---- colour images ------------------------------------------------------

// Writable, row by row; `pixel.values` point at the current pixel.
template <typename T>
class Image<T>::LeftToRightTopToBottomIterator final
    : public ImageIteratorDetail::ImageWalk<LeftToRightTopToBottomIterator, IteratorInterface, false, false>
{
public:
    explicit LeftToRightTopToBottomIterator(Image<T>& image) : image(&image), pixel(image.organization, image.Data())
    {
    }
    LeftToRightTopToBottomIterator(LeftToRightTopToBottomIterator const&) = delete;
    LeftToRightTopToBottomIterator& operator=(LeftToRightTopToBottomIterator const&) = delete;

    Image<T>& Plane() const { return *image; }
    T*& Cursor() { return pixel.values; }
    T* PointerAt(int x, int y) const { return image->PixelAt(x, y); }

    Image<T>* image;
    Pixel<T> pixel;
};

// Read-only, row by row; `pixel.values` point at the current pixel (do not write).
template <typename T>
class Image<T>::LeftToRightTopToBottomConstIterator final
    : public ImageIteratorDetail::ImageWalk<LeftToRightTopToBottomConstIterator, ConstIteratorInterface, false, true>
{
public:
    explicit LeftToRightTopToBottomConstIterator(Image<T> const& image)
        : image(&image), pixel(image.organization, const_cast<T*>(image.Data()))
    {
    }
    LeftToRightTopToBottomConstIterator(LeftToRightTopToBottomConstIterator const&) = delete;
    LeftToRightTopToBottomConstIterator& operator=(LeftToRightTopToBottomConstIterator const&) = delete;

    Image<T> const& Plane() const { return *image; }
    T*& Cursor() { return pixel.values; }
    T* PointerAt(int x, int y) const { return const_cast<T*>(image->PixelAt(x, y)); }

    Image<T> const* image;
    Pixel<T> pixel;
};

// Writable, column by column (top to bottom, then the next column); float images only.
template <typename T>
class Image<T>::TopToBottomLeftToRightIterator final
    : public ImageIteratorDetail::ImageWalk<TopToBottomLeftToRightIterator, IteratorInterface, true, false>
{
public:
    explicit TopToBottomLeftToRightIterator(Image<T>& image) : image(&image), pixel(image.organization, image.Data())
    {
    }
    TopToBottomLeftToRightIterator(TopToBottomLeftToRightIterator const&) = delete;
    TopToBottomLeftToRightIterator& operator=(TopToBottomLeftToRightIterator const&) = delete;

    Image<T>& Plane() const { return *image; }
    T*& Cursor() { return pixel.values; }
    T* PointerAt(int x, int y) const { return image->PixelAt(x, y); }

    Image<T>* image;
    Pixel<T> pixel;
};

// ---- single-channel images ----------------------------------------------

// Writable, row by row; `value` points at the current value.
template <typename T>
class SingleChannelImage<T>::LeftToRightTopToBottomIterator final
    : public ImageIteratorDetail::ImageWalk<LeftToRightTopToBottomIterator, IteratorInterface, false, false>
{
public:
    explicit LeftToRightTopToBottomIterator(SingleChannelImage<T>& image) : image(&image) {}
    LeftToRightTopToBottomIterator(LeftToRightTopToBottomIterator const&) = delete;
    LeftToRightTopToBottomIterator& operator=(LeftToRightTopToBottomIterator const&) = delete;

    SingleChannelImage<T>& Plane() const { return *image; }
    T*& Cursor() { return value; }
    T* PointerAt(int x, int y) const { return image->PixelAt(x, y); }

    SingleChannelImage<T>* image;
    T* value = nullptr;
};

// Read-only, row by row; `value` points at the current value.
template <typename T>
class SingleChannelImage<T>::LeftToRightTopToBottomConstIterator final
    : public ImageIteratorDetail::ImageWalk<LeftToRightTopToBottomConstIterator, ConstIteratorInterface, false, true>
{
public:
    explicit LeftToRightTopToBottomConstIterator(SingleChannelImage<T> const& image) : image(&image) {}
    LeftToRightTopToBottomConstIterator(LeftToRightTopToBottomConstIterator const&) = delete;
    LeftToRightTopToBottomConstIterator& operator=(LeftToRightTopToBottomConstIterator const&) = delete;

    SingleChannelImage<T> const& Plane() const { return *image; }
    T const*& Cursor() { return value; }
    T const* PointerAt(int x, int y) const { return image->PixelAt(x, y); }

    SingleChannelImage<T> const* image;
    T const* value = nullptr;
};

// ---- bare rectangles ----------------------------------------------------

// The points (x, y) of a rectangle, row by row.
class RectIteratorLeftToRightTopToBottom final : public ImageIteratorDetail::Walk<false, true>,
                                                 public RectIteratorInterface
{
public:
    void Start(IntRect const& r, ProgressUpdateSink* s, double from, double to) override
    {
        StartWalk(r, s, from, to);
    }
    void operator++(int) override
    {
        StepWalk([] {});
    }
    bool Iterating() const override { return WalkGoesOn(); }
    bool AtRowStart() const override { return AtLineStart(); }
};
