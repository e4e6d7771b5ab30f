#pragma once
// The body of the TIFF and JPEG targets: the input is read as a file of the
// given suffix the way the program reads one; what reads is written back
// over itself and must read again with the same geometry.
#include <cstddef>
#include <cstdint>

#include <QString>

void FuzzImageFile(QString const& suffix, uint8_t const* data, size_t size);
