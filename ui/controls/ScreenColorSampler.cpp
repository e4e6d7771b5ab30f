/*
 * Hands out one current sampler, either the installed one or a shared Qt one made on first use,
 * and reads single screen pixels through it.
 */
#include "ui/controls/ScreenColorSampler.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

namespace {
ScreenColorSampler* installed = nullptr;
}

ScreenColorSampler& ScreenColorSampler::Active()
{
    static QtScreenColorSampler real;
    return installed ? *installed : real;
}

void ScreenColorSampler::Install(ScreenColorSampler* sampler)
{
    // Only the pointer is kept, so the sampler must outlive its installation.
    installed = sampler;
}

QPoint QtScreenColorSampler::CursorPosition() const
{
    return QCursor::pos();
}

bool QtScreenColorSampler::PixelAt(QPoint const& global, QRgb& colour) const
{
    QScreen* screen = QGuiApplication::screenAt(global);
    if (!screen)
        return false;
    // The grab takes coordinates on the screen itself, whose top-left corner
    // need not be the desktop's.
    const QRect geometry = screen->geometry();
    if (!geometry.contains(global))
        return false;
    // On a screen whose corner is at (1920, 0), global (2000, 50) becomes local (80, 50).
    const QPoint local = global - geometry.topLeft();
    const QImage pixel = screen->grabWindow(0, local.x(), local.y(), 1, 1).toImage();
    if (pixel.isNull() || pixel.width() < 1 || pixel.height() < 1)
        return false;
    // qRgb sets alpha to 255. On the failing paths above, colour keeps its old value.
    colour = qRgb(qRed(pixel.pixel(0, 0)), qGreen(pixel.pixel(0, 0)), qBlue(pixel.pixel(0, 0)));
    return true;
}
