#pragma once
// A screen for the eyedropper's tests: a picture of the desktop and a
// cursor position set by the test; installed while it lives.
#include <QImage>
#include <QPoint>

#include "ui/controls/ScreenColorSampler.h"

class ScriptedScreenSampler : public ScreenColorSampler
{
public:
    explicit ScriptedScreenSampler(QImage desktop) : desktop(std::move(desktop)) { Install(this); }
    ~ScriptedScreenSampler() override { Install(nullptr); }

    QPoint CursorPosition() const override { return cursor; }
    bool PixelAt(QPoint const& global, QRgb& colour) const override
    {
        ++reads;
        if (!desktop.rect().contains(global))
            return false;
        colour = desktop.pixel(global) | 0xff000000u;
        return true;
    }

    QImage desktop;
    QPoint cursor;
    mutable int reads = 0;
};
