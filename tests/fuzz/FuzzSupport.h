#pragma once
// Shared pieces of the fuzz targets: a scratch folder of the process (the
// preferences and data folders point into it, so that no run touches the
// user's own), and the check that ends a run on a broken property.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>

namespace Fuzz {

// The process's scratch folder, made on first use together with temporary
// XDG folders and a pixel limit of 4 megapixels for the image readers.
QString ScratchFolder();

// Writes the input into the scratch folder under name; returns the path.
QString WriteInput(QString const& name, uint8_t const* data, size_t size);

// Ends the run with a message when a property does not hold: the fuzzer
// records the input that broke it.
void Require(bool condition, char const* what);

} // namespace Fuzz
