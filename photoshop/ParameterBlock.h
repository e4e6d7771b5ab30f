#pragma once
// The byte form of the parameter block that the plug-in keeps in the host's
// parameters handle: an int32 count N in the machine's byte order, then N
// bytes of a Qt 4.6 data stream (big-endian) of the parameter map: an entry
// count, then each qint32 key and its QVariant, from the highest key down to
// the lowest, as Qt 4.6 streamed a QMap (map values are streamed the same
// way, highest key first).
//
// The block is outside input: reading is bounded by the bytes there are,
// keeps only keys the parameter registry knows (and never the keys that are
// never saved) with a value of the registry's type, drops non-finite numbers,
// and answers false for a stream it cannot read to its end.
#include <QByteArray>
#include <QMap>
#include <QVariant>

namespace ParameterBlock {

// The data stream of map (the N bytes).
QByteArray StreamMap(QMap<int, QVariant> const& map);
// The whole block: the count, then the stream.
QByteArray MakeBlock(QMap<int, QVariant> const& map);

// The entries of a stream as the registry accepts them; false (with map
// empty) when the stream is damaged, truncated or holds a value kind it
// cannot step over.
bool ReadStream(QByteArray const& stream, QMap<int, QVariant>& map);
// The stream of a whole block of size bytes: false when the count is
// negative or larger than the bytes that follow it.
bool StreamOfBlock(char const* block, qint64 size, QByteArray& stream);

} // namespace ParameterBlock
