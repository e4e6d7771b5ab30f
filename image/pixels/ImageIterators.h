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
class Image<T>::LeftToRightTopToBottomIterator final : public Image<T>::IteratorInterface
{
public:
    explicit LeftToRightTopToBottomIterator(Image<T>& image) : image(&image), pixel(image.organization, image.Data())
    {
    }
    LeftToRightTopToBottomIterator(LeftToRightTopToBottomIterator const&) = delete;
    LeftToRightTopToBottomIterator& operator=(LeftToRightTopToBottomIterator const&) = delete;

    void Start(IntRect const& r, ProgressUpdateSink* s, double from, double to) override
    {
        rect = r;
        x = r.left;
        if (r.IsEmpty()) {
            y = r.bottom;
            return;
        }
        y = r.top;
        pixel.values = image->PixelAt(r.left, r.top);
        step = image->pixelStep;
        skip = image->rowStep - image->pixelStep * r.Width();
        done = 0;
        total = int64_t(r.Width()) * r.Height();
        sink = s;
        start = from;
        end = to;
    }
    void Start(ProgressUpdateSink* s, double from, double to) override { Start(image->Rect(), s, from, to); }
    void operator++(int) override
    {
        pixel.values += step;
        if (++x == rect.right) [[unlikely]] {
            done += rect.right - rect.left;
            x = rect.left;
            ++y;
            pixel.values += skip;
            ImageIteratorDetail::Report(sink, done, total, start, end);
        }
    }
    bool Iterating() const override { return y < rect.bottom; }
    bool AtRowStart() const override { return x == rect.left; }

    Image<T>* image;
    IntRect rect;
    int32_t x = 0;
    int32_t y = 0;
    Pixel<T> pixel;
    int64_t done = 0;  // pixels of the rows (columns) finished so far
    int64_t total = 0;
    ProgressUpdateSink* sink = nullptr;
    double start = 0.0;
    double end = 0.0;
    int32_t step = 0;
    int32_t skip = 0;
};

// Read-only, row by row; `pixel.values` point at the current pixel (do not write).
template <typename T>
class Image<T>::LeftToRightTopToBottomConstIterator final : public Image<T>::ConstIteratorInterface
{
public:
    explicit LeftToRightTopToBottomConstIterator(Image<T> const& image)
        : image(&image), pixel(image.organization, const_cast<T*>(image.Data()))
    {
    }
    LeftToRightTopToBottomConstIterator(LeftToRightTopToBottomConstIterator const&) = delete;
    LeftToRightTopToBottomConstIterator& operator=(LeftToRightTopToBottomConstIterator const&) = delete;

    void Start(IntRect const& r, ProgressUpdateSink* s, double from, double to) override
    {
        iterating = true;
        rect = r;
        x = r.left;
        if (r.IsEmpty()) {
            y = r.bottom;
            iterating = false;
            return;
        }
        y = r.top;
        pixel.values = const_cast<T*>(image->PixelAt(r.left, r.top));
        step = image->pixelStep;
        skip = image->rowStep - image->pixelStep * r.Width();
        done = 0;
        total = int64_t(r.Width()) * r.Height();
        sink = s;
        start = from;
        end = to;
    }
    void Start(ProgressUpdateSink* s, double from, double to) override { Start(image->Rect(), s, from, to); }
    void operator++(int) override
    {
        pixel.values += step;
        if (++x == rect.right) [[unlikely]] {
            done += rect.right - rect.left;
            x = rect.left;
            ++y;
            pixel.values += skip;
            if (y == rect.bottom)
                iterating = false;
            ImageIteratorDetail::Report(sink, done, total, start, end);
        }
    }
    bool Iterating() const override { return iterating; }
    bool AtRowStart() const override { return x == rect.left; }

    Image<T> const* image;
    IntRect rect;
    int32_t x = 0;
    int32_t y = 0;
    Pixel<T> pixel;
    int64_t done = 0;  // pixels of the rows (columns) finished so far
    int64_t total = 0;
    ProgressUpdateSink* sink = nullptr;
    double start = 0.0;
    double end = 0.0;
    int32_t step = 0;
    int32_t skip = 0;
    bool iterating = false;
};

// Writable, column by column (top to bottom, then the next column); float images only.
template <typename T>
class Image<T>::TopToBottomLeftToRightIterator final : public Image<T>::IteratorInterface
{
public:
    explicit TopToBottomLeftToRightIterator(Image<T>& image) : image(&image), pixel(image.organization, image.Data())
    {
    }
    TopToBottomLeftToRightIterator(TopToBottomLeftToRightIterator const&) = delete;
    TopToBottomLeftToRightIterator& operator=(TopToBottomLeftToRightIterator const&) = delete;

    void Start(IntRect const& r, ProgressUpdateSink* s, double from, double to) override
    {
        rect = r;
        y = r.top;
        if (r.IsEmpty()) {
            x = r.right;
            return;
        }
        x = r.left;
        pixel.values = image->PixelAt(r.left, r.top);
        step = image->rowStep;
        skip = image->pixelStep - image->rowStep * r.Height();
        done = 0;
        total = int64_t(r.Width()) * r.Height();
        sink = s;
        start = from;
        end = to;
    }
    void Start(ProgressUpdateSink* s, double from, double to) override { Start(image->Rect(), s, from, to); }
    void operator++(int) override
    {
        pixel.values += step;
        if (++y == rect.bottom) [[unlikely]] {
            done += rect.bottom - rect.top;
            y = rect.top;
            ++x;
            pixel.values += skip;
            ImageIteratorDetail::Report(sink, done, total, start, end);
        }
    }
    bool Iterating() const override { return x < rect.right; }
    bool AtRowStart() const override { return y == rect.top; }

    Image<T>* image;
    IntRect rect;
    int32_t x = 0;
    int32_t y = 0;
    Pixel<T> pixel;
    int64_t done = 0;  // pixels of the rows (columns) finished so far
    int64_t total = 0;
    ProgressUpdateSink* sink = nullptr;
    double start = 0.0;
    double end = 0.0;
    int32_t step = 0;
    int32_t skip = 0;
};

// ---- single-channel images ----------------------------------------------

// Writable, row by row; `value` points at the current value.
template <typename T>
class SingleChannelImage<T>::LeftToRightTopToBottomIterator final : public SingleChannelImage<T>::IteratorInterface
{
public:
    explicit LeftToRightTopToBottomIterator(SingleChannelImage<T>& image) : image(&image) {}
    LeftToRightTopToBottomIterator(LeftToRightTopToBottomIterator const&) = delete;
    LeftToRightTopToBottomIterator& operator=(LeftToRightTopToBottomIterator const&) = delete;

    void Start(IntRect const& r, ProgressUpdateSink* s, double from, double to) override
    {
        rect = r;
        x = r.left;
        if (r.IsEmpty()) {
            y = r.bottom;
            return;
        }
        y = r.top;
        value = image->PixelAt(r.left, r.top);
        step = image->pixelStep;
        skip = image->rowStep - image->pixelStep * r.Width();
        done = 0;
        total = int64_t(r.Width()) * r.Height();
        sink = s;
        start = from;
        end = to;
    }
    void Start(ProgressUpdateSink* s, double from, double to) override { Start(image->Rect(), s, from, to); }
    void operator++(int) override
    {
        value += step;
        if (++x == rect.right) [[unlikely]] {
            done += rect.right - rect.left;
            x = rect.left;
            ++y;
            value += skip;
            ImageIteratorDetail::Report(sink, done, total, start, end);
        }
    }
    bool Iterating() const override { return y < rect.bottom; }
    bool AtRowStart() const override { return x == rect.left; }

    SingleChannelImage<T>* image;
    IntRect rect;
    int32_t x = 0;
    int32_t y = 0;
    T* value = nullptr;
    int64_t done = 0;  // pixels of the rows (columns) finished so far
    int64_t total = 0;
    ProgressUpdateSink* sink = nullptr;
    double start = 0.0;
    double end = 0.0;
    int32_t step = 0;
    int32_t skip = 0;
};

// Read-only, row by row; `value` points at the current value.
template <typename T>
class SingleChannelImage<T>::LeftToRightTopToBottomConstIterator final
    : public SingleChannelImage<T>::ConstIteratorInterface
{
public:
    explicit LeftToRightTopToBottomConstIterator(SingleChannelImage<T> const& image) : image(&image) {}
    LeftToRightTopToBottomConstIterator(LeftToRightTopToBottomConstIterator const&) = delete;
    LeftToRightTopToBottomConstIterator& operator=(LeftToRightTopToBottomConstIterator const&) = delete;

    void Start(IntRect const& r, ProgressUpdateSink* s, double from, double to) override
    {
        iterating = true;
        rect = r;
        x = r.left;
        if (r.IsEmpty()) {
            y = r.bottom;
            iterating = false;
            return;
        }
        y = r.top;
        value = image->PixelAt(r.left, r.top);
        step = image->pixelStep;
        skip = image->rowStep - image->pixelStep * r.Width();
        done = 0;
        total = int64_t(r.Width()) * r.Height();
        sink = s;
        start = from;
        end = to;
    }
    void Start(ProgressUpdateSink* s, double from, double to) override { Start(image->Rect(), s, from, to); }
    void operator++(int) override
    {
        value += step;
        if (++x == rect.right) [[unlikely]] {
            done += rect.right - rect.left;
            x = rect.left;
            ++y;
            value += skip;
            if (y == rect.bottom)
                iterating = false;
            ImageIteratorDetail::Report(sink, done, total, start, end);
        }
    }
    bool Iterating() const override { return iterating; }
    bool AtRowStart() const override { return x == rect.left; }

    SingleChannelImage<T> const* image;
    IntRect rect;
    int32_t x = 0;
    int32_t y = 0;
    T const* value = nullptr;
    int64_t done = 0;  // pixels of the rows (columns) finished so far
    int64_t total = 0;
    ProgressUpdateSink* sink = nullptr;
    double start = 0.0;
    double end = 0.0;
    int32_t step = 0;
    int32_t skip = 0;
    bool iterating = false;
};

// ---- bare rectangles ----------------------------------------------------

// The points (x, y) of a rectangle, row by row.
class RectIteratorLeftToRightTopToBottom final : public RectIteratorInterface
{
public:
    void Start(IntRect const& r, ProgressUpdateSink* s, double from, double to) override
    {
        iterating = true;
        rect = r;
        x = r.left;
        if (r.IsEmpty()) {
            y = r.bottom;
            iterating = false;
            return;
        }
        y = r.top;
        done = 0;
        total = int64_t(r.Width()) * r.Height();
        sink = s;
        start = from;
        end = to;
    }
    void operator++(int) override
    {
        if (++x == rect.right) [[unlikely]] {
            done += rect.right - rect.left;
            x = rect.left;
            ++y;
            if (y == rect.bottom)
                iterating = false;
            ImageIteratorDetail::Report(sink, done, total, start, end);
        }
    }
    bool Iterating() const override { return iterating; }
    bool AtRowStart() const override { return x == rect.left; }

    IntRect rect;
    int32_t x = 0;
    int32_t y = 0;
    int64_t done = 0;  // pixels of the rows (columns) finished so far
    int64_t total = 0;
    ProgressUpdateSink* sink = nullptr;
    double start = 0.0;
    double end = 0.0;
    bool iterating = false;
};
