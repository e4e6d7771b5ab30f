#pragma once
// Reads the colour of the screen pixel under the cursor, for the eyedropper
// of the colour controls. The real form grabs one pixel of the screen the
// cursor is on; tests install a scripted form.
#include <QPoint>
#include <QRgb>

class ScreenColorSampler
{
public:
    virtual ~ScreenColorSampler() = default;

    // The cursor's global position.
    virtual QPoint CursorPosition() const = 0;
    // The opaque colour of the screen pixel at a global position; false
    // when no screen shows that position.
    virtual bool PixelAt(QPoint const& global, QRgb& colour) const = 0;

    // The installed sampler, or the real one when none is installed.
    static ScreenColorSampler& Active();
    // Installs a sampler owned by the caller; null restores the real one.
    static void Install(ScreenColorSampler* sampler);
};

// QScreen::grabWindow of one pixel on the screen that holds the position.
class QtScreenColorSampler : public ScreenColorSampler
{
public:
    QPoint CursorPosition() const override;
    bool PixelAt(QPoint const& global, QRgb& colour) const override;
};
