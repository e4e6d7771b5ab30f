#pragma once
// The image properties of a TIFF file, kept as the file's own directory
// entries, byte for byte: resolution, orientation, the descriptive tags, the
// ICC profile, IPTC, the image-resource block, XMP and the EXIF, GPS and
// interoperability directories with everything in them. The tags that
// describe the pixel layout (and stale layer data) are left out: the
// rewritten file gets its own.
//
// Kept raw rather than through libtiff's typed tag interface, which converts
// values (rationals through floating point) and does not follow the
// interoperability directory.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ReplacementFile;

namespace TiffTag {
enum : uint16_t {
    XResolution = 282,
    YResolution = 283,
    ResolutionUnit = 296,
    Orientation = 274,
    Software = 305,
    Xmp = 700,
    Iptc = 33723,
    ImageResources = 34377,
    ExifDirectory = 34665,
    IccProfile = 34675,
    GpsDirectory = 34853,
    InteroperabilityDirectory = 40965,
};
}

struct TiffDirectory;

struct TiffDirectoryEntry
{
    uint16_t tag = 0;
    uint16_t type = 0;
    uint64_t count = 0;
    // The value's bytes in the file's byte order.
    std::vector<uint8_t> value;
    // For the EXIF, GPS and interoperability pointers: the directory pointed to.
    std::shared_ptr<TiffDirectory> directory;
};

struct TiffDirectory
{
    std::vector<TiffDirectoryEntry> entries;
    TiffDirectoryEntry const* Find(uint16_t tag) const;
};

struct TiffMetadataDirectory
{
    bool bigEndian = false;
    bool bigTiff = false;
    // Entries of the first image's directory outside the pixel layout.
    TiffDirectory directory;
};

// Reads count bytes at offset; false when they are not all there.
using TiffByteReader = std::function<bool(uint64_t offset, void* bytes, size_t count)>;

// Reads the first directory's property entries of a TIFF file of fileSize
// bytes. Outside input: every offset and count is checked against the file;
// an entry that cannot be followed is left out. False when the header itself
// is not TIFF.
bool ReadTiffMetadataDirectory(TiffByteReader const& read, uint64_t fileSize, TiffMetadataDirectory& out);

// Adds the property entries to the first directory of a TIFF file just
// written (with the same byte order and form): the merged directory and the
// values and sub-directories it needs are appended at the end of the file,
// and the header is pointed at it. Entries of the file itself take precedence.
bool AppendTiffMetadataDirectory(ReplacementFile& file, TiffMetadataDirectory const& metadata);
