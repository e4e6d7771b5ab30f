/*
 * Finds and replaces the XMP packet within an image's properties in memory, without touching a
 * file. A TIFF holds the packet as the value of a directory entry, a JPEG as an APP1 marker that
 * starts with a signature. XmpPacketOf returns a copy without the signature, and SetXmpPacket puts
 * the signature back in front.
 */
#include "standalone/ImageProperties.h"

#include <cstring>

namespace {

constexpr char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/";   // with its terminating zero
constexpr size_t kXmpSignatureLength = sizeof kXmpSignature;
constexpr char kExifSignature[] = "Exif\0";
// Four letters, the written zero and the literal's own terminating zero.
constexpr size_t kExifSignatureLength = 6;
constexpr int kApp1 = 0xE1;
// A segment's 16-bit length counts its own two bytes, which leaves 65535 - 2.
constexpr size_t kMaxSegmentData = 65533;

bool HasSignature(JpegMarker const& m, char const* signature, size_t length)
{
    // The size is tested before memcmp, which would otherwise read past the end of a short marker.
    return m.code == kApp1 && m.data.size() >= length && std::memcmp(m.data.data(), signature, length) == 0;
}

} // namespace

std::vector<uint8_t> XmpPacketOf(ImageProperties const& properties)
{
    if (properties.kind == ImageFileKind::Tiff) {
        if (TiffDirectoryEntry const* e = properties.tiff.metadata.directory.Find(TiffTag::Xmp))
            if (e->type == 1 || e->type == 7)
                return e->value;
        return {};
    }
    if (properties.kind == ImageFileKind::Jpeg)
        for (JpegMarker const& m : properties.jpeg.markers)
            if (HasSignature(m, kXmpSignature, kXmpSignatureLength))
                return std::vector<uint8_t>(m.data.begin() + kXmpSignatureLength, m.data.end());
    return {};
}

bool SetXmpPacket(ImageProperties& properties, char const* packet, size_t length)
{
    uint8_t const* bytes = reinterpret_cast<uint8_t const*>(packet);
    if (properties.kind == ImageFileKind::Tiff) {
        std::vector<TiffDirectoryEntry>& entries = properties.tiff.metadata.directory.entries;
        TiffDirectoryEntry* entry = nullptr;
        for (TiffDirectoryEntry& e : entries)
            if (e.tag == TiffTag::Xmp)
                entry = &e;
        if (!entry) {
            entries.push_back(TiffDirectoryEntry());
            entry = &entries.back();
            entry->tag = TiffTag::Xmp;
            entry->type = 1; // BYTE
        } else if (entry->type != 1 && entry->type != 7) {
            entry->type = 1;
        }
        // The count equals the byte length because types 1 and 7 both have one-byte elements.
        entry->count = length;
        entry->value.assign(bytes, bytes + length);
        return true;
    }
    // The signature takes 29 bytes, so a packet of 65504 just fits and one of 65505 is refused
    // with nothing changed.
    if (properties.kind != ImageFileKind::Jpeg || kXmpSignatureLength + length > kMaxSegmentData)
        return false;
    JpegMarker segment;
    segment.code = kApp1;
    segment.data.assign(kXmpSignature, kXmpSignature + kXmpSignatureLength);
    segment.data.insert(segment.data.end(), bytes, bytes + length);

    JpegProperties& jpeg = properties.jpeg;
    for (JpegMarker& m : jpeg.markers)
        if (HasSignature(m, kXmpSignature, kXmpSignatureLength)) {
            // Replacing in place leaves the marker order, and so iccProfileIndex, as it was.
            m = std::move(segment);
            return true;
        }
    // A new packet goes right after the EXIF segment, or first.
    size_t at = 0;
    for (size_t i = 0; i < jpeg.markers.size(); ++i)
        if (HasSignature(jpeg.markers[i], kExifSignature, kExifSignatureLength)) {
            at = i + 1;
            break;
        }
    jpeg.markers.insert(jpeg.markers.begin() + std::ptrdiff_t(at), std::move(segment));
    // Markers from the insertion point on have moved by one: after inserting at 1, ICC index 1
    // becomes 2, while index 0 stays.
    if (jpeg.iccProfileIndex >= at)
        ++jpeg.iccProfileIndex;
    return true;
}
