/*
 * Carries a TIFF file's properties from one file to another as raw entries. Reading goes from
 * ReadHeader to DirectoryReader, which walks the first directory and the pointers below it into a
 * tree of TiffDirectory objects. Appending reads the header and directory of the new file, merges
 * that tree into them, lets DirectoryWriter lay the result out in memory, and writes it behind the
 * file's end before the header is changed. Both directions use Layout for byte order and field
 * widths, and values are never converted, so the two files must agree in both.
 */
#include "standalone/TiffMetadataDirectory.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "standalone/ReplacementFile.h"

namespace {

// Directories nested deeper than this (first image, EXIF, interoperability)
// are not followed.
constexpr int kMaxDepth = 3;
// The largest number a classic directory's 2-byte count can hold. BigTIFF counts have 8 bytes, so
// there the limit really cuts, and it keeps the products of count and entry size small.
constexpr uint64_t kMaxEntriesPerDirectory = 65535;
// All property values together; what lies beyond is left out rather than
// letting a damaged file claim the memory.
constexpr uint64_t kMaxValueBytes = uint64_t(128) << 20;

// Bytes of one value of the type. 0 marks an unknown type, whose entries the reader drops because
// their length cannot be worked out.
unsigned TypeSize(uint16_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: // BYTE, ASCII, SBYTE, UNDEFINED
        return 1;
    case 3: case 8: // SHORT, SSHORT
        return 2;
    case 4: case 9: case 11: case 13: // LONG, SLONG, FLOAT, IFD
        return 4;
    case 5: case 10: case 12: case 16: case 17: case 18: // RATIONAL, SRATIONAL, DOUBLE, LONG8, SLONG8, IFD8
        return 8;
    default:
        return 0;
    }
}

bool IsPointerTag(uint16_t tag)
{
    return tag == TiffTag::ExifDirectory || tag == TiffTag::GpsDirectory || tag == TiffTag::InteroperabilityDirectory;
}

bool IsOffsetType(uint16_t type)
{
    return type == 4 || type == 13 || type == 16 || type == 18;
}

// Tags of the first directory that describe how the pixels are stored, or
// point at data that the rewritten file no longer has.
bool IsLayoutTag(uint16_t tag)
{
    switch (tag) {
    case 254: case 255:                          // subfile types
    case 256: case 257: case 258: case 259:      // size, bits, compression
    case 262: case 263: case 264: case 265: case 266: // photometric, threshholding, cells, fill order
    case 273: case 277: case 278: case 279:      // strips, samples per pixel
    case 280: case 281: case 284:                // sample range, planar configuration
    case 288: case 289: case 290: case 291:      // free space, grey response
    case 292: case 293: case 317:                // fax options, predictor
    case 320: case 321:                          // colour map, halftone hints
    case 322: case 323: case 324: case 325:      // tiles
    case 326: case 327: case 328:                // fax line quality
    case 330:                                    // sub-images
    case 332: case 333: case 334: case 336:      // inks, dot range
    case 338: case 339: case 340: case 341: case 342: // extra samples, sample format and range
    case 347:                                    // JPEG tables
    case 512: case 513: case 514: case 515: case 517: case 518: case 519: case 520: case 521: // old JPEG
    case 529: case 530: case 531: case 532:      // YCbCr
    case 32995: case 32996: case 32997: case 32998: // matteing, data type, image and tile depth
    case 37724:                                  // layer data of an image editor
        return true;
    default:
        return false;
    }
}

// Byte order and field widths of one file. An entry is tag (2), type (2), count and value field:
// 2+2+4+4 = 12 bytes in a classic file, 2+2+8+8 = 20 in BigTIFF.
class Layout
{
public:
    Layout(bool bigEndian, bool bigTiff) : bigEndian(bigEndian), bigTiff(bigTiff) {}

    // Reads up to 8 bytes as a number. The bytes 01 02 give 1 * 256 + 2 = 258 in big-endian order
    // and 2 * 256 + 1 = 513 in little-endian order.
    uint64_t Get(uint8_t const* p, unsigned size) const
    {
        uint64_t v = 0;
        for (unsigned i = 0; i < size; ++i)
            v |= uint64_t(p[bigEndian ? i : size - 1 - i]) << (8 * (size - 1 - i));
        return v;
    }
    // The reverse of Get. Bits above size bytes are dropped silently, so callers check the range
    // of an offset first.
    void Put(uint8_t* p, uint64_t v, unsigned size) const
    {
        for (unsigned i = 0; i < size; ++i)
            p[bigEndian ? size - 1 - i : i] = uint8_t(v >> (8 * i));
    }
    unsigned CountSize() const { return bigTiff ? 8 : 2; }
    unsigned EntrySize() const { return bigTiff ? 20 : 12; }
    unsigned EntryCountSize() const { return bigTiff ? 8 : 4; }
    unsigned FieldSize() const { return bigTiff ? 8 : 4; }
    unsigned NextSize() const { return bigTiff ? 8 : 4; }

    bool bigEndian;
    bool bigTiff;
};

bool ReadHeader(TiffByteReader const& read, uint64_t fileSize, bool& bigEndian, bool& bigTiff, uint64_t& first)
{
    uint8_t h[16];
    if (fileSize < 8 || !read(0, h, 8))
        return false;
    if (h[0] == 'I' && h[1] == 'I')
        bigEndian = false;
    else if (h[0] == 'M' && h[1] == 'M')
        bigEndian = true;
    else
        return false;
    // Get depends on the byte order alone, so the form can be given as classic before the magic
    // number has told which it is.
    const Layout form(bigEndian, false);
    const uint64_t magic = form.Get(h + 2, 2);
    if (magic == 42) {
        bigTiff = false;
        first = form.Get(h + 4, 4);
        return true;
    }
    if (magic != 43 || fileSize < 16 || !read(8, h + 8, 8))
        return false;
    // BigTIFF states its offset width, followed by a zero field. Only 8-byte offsets match the
    // widths in Layout.
    if (form.Get(h + 4, 2) != 8 || form.Get(h + 6, 2) != 0)
        return false;
    bigTiff = true;
    first = form.Get(h + 8, 8);
    return true;
}

// One reader serves a whole file: visited and valueBytes run across all nested directories. It
// keeps a reference to read, which must outlive it.
class DirectoryReader
{
public:
    DirectoryReader(TiffByteReader const& read, uint64_t fileSize, Layout const& form)
        : read(read), fileSize(fileSize), form(form) {}

    std::shared_ptr<TiffDirectory> Read(uint64_t offset, int depth)
    {
        // The offset is recorded before anything is read, so directories pointing at each other in
        // a circle end here. A second pointer to the same directory also gets null, and its entry
        // is dropped.
        if (depth > kMaxDepth || !visited.insert(offset).second)
            return nullptr;
        const unsigned countSize = form.CountSize();
        // Comparing offset with fileSize first keeps the subtraction from wrapping around.
        if (offset > fileSize || fileSize - offset < countSize)
            return nullptr;
        uint8_t countBytes[8];
        if (!read(offset, countBytes, countSize))
            return nullptr;
        const uint64_t n = form.Get(countBytes, countSize);
        const uint64_t room = fileSize - offset - countSize;
        // The count is limited before it is multiplied; the product is then at most 65535 * 20 =
        // 1310700 bytes, which also bounds the buffer below.
        if (n > kMaxEntriesPerDirectory || n * form.EntrySize() > room)
            return nullptr;
        std::vector<uint8_t> records(size_t(n) * form.EntrySize());
        if (!records.empty() && !read(offset + countSize, records.data(), records.size()))
            return nullptr;

        auto directory = std::make_shared<TiffDirectory>();
        for (uint64_t i = 0; i < n; ++i) {
            uint8_t const* r = records.data() + i * form.EntrySize();
            TiffDirectoryEntry entry;
            entry.tag = uint16_t(form.Get(r, 2));
            entry.type = uint16_t(form.Get(r + 2, 2));
            entry.count = form.Get(r + 4, form.EntryCountSize());
            uint8_t const* field = r + 4 + form.EntryCountSize();
            // Layout tags are dropped at the top level only; in nested directories the same
            // numbers are kept.
            if (depth == 0 && IsLayoutTag(entry.tag))
                continue;
            const unsigned typeSize = TypeSize(entry.type);
            // Every value takes at least one byte, so a count above the file size cannot be true.
            // Refusing it also keeps the multiplication below in range.
            if (typeSize == 0 || entry.count > fileSize)
                continue;
            const uint64_t size = entry.count * typeSize;
            // Short values sit in the entry itself, longer ones at the offset it holds. One
            // RATIONAL (8 bytes) is stored by offset in a classic file but inline in BigTIFF.
            if (size <= form.FieldSize()) {
                entry.value.assign(field, field + size);
            } else {
                const uint64_t at = form.Get(field, form.FieldSize());
                // valueBytes never passes kMaxValueBytes, so the last subtraction cannot wrap.
                // Inline values are not counted.
                if (at > fileSize || size > fileSize - at || size > kMaxValueBytes - valueBytes)
                    continue;
                valueBytes += size;
                entry.value.resize(size_t(size));
                if (!read(at, entry.value.data(), entry.value.size()))
                    continue;
            }
            if (IsPointerTag(entry.tag)) {
                if (entry.count != 1 || !IsOffsetType(entry.type))
                    continue;
                // The stored value is the directory's place in the old file. It is only used here;
                // the writer puts in a new offset for entries that have a directory.
                entry.directory = Read(form.Get(entry.value.data(), typeSize), depth + 1);
                if (!entry.directory)
                    continue;
            } else if (entry.type == 13 || entry.type == 18) {
                // Points at a directory of a kind that is not carried over.
                continue;
            }
            directory->entries.push_back(std::move(entry));
        }
        return directory;
    }

private:
    TiffByteReader const& read;
    uint64_t fileSize;
    Layout form;
    std::set<uint64_t> visited;
    uint64_t valueBytes = 0;
};

// One entry of a directory being written: a record the file already has
// (its values stay where they are) or a property entry to lay out.
struct OutputEntry
{
    uint16_t tag = 0;
    // Either record or entry is set. Both are borrowed, so the record buffer and the metadata must
    // live until the directory has been laid out.
    uint8_t const* record = nullptr;
    TiffDirectoryEntry const* entry = nullptr;
};

// Builds the appended data in blob, which is to be written at file offset base. A byte at index i
// of blob therefore has the file offset base + i, and that sum is what gets stored as an offset.
class DirectoryWriter
{
public:
    DirectoryWriter(Layout const& form, uint64_t base) : form(form), base(base) {}

    // Appends a directory and everything it needs; false when an offset does
    // not fit the file's form.
    bool Append(std::vector<OutputEntry> entries, uint64_t& at)
    {
        // TIFF wants the entries of a directory in ascending order of tag.
        std::sort(entries.begin(), entries.end(),
                  [](OutputEntry const& a, OutputEntry const& b) { return a.tag < b.tag; });
        Align();
        at = base + blob.size();
        if (!Fits(at))
            return false;
        const size_t start = blob.size();
        // The whole directory is reserved before any value or sub-directory is added behind it.
        // Three classic entries take 2 + 3 * 12 + 4 = 42 bytes. The last field stays zero, which
        // means that no directory follows.
        blob.resize(start + form.CountSize() + entries.size() * form.EntrySize() + form.NextSize(), 0);
        form.Put(blob.data() + start, entries.size(), form.CountSize());
        for (size_t i = 0; i < entries.size(); ++i) {
            // An index and not a pointer, because blob grows inside this loop and may move in
            // memory.
            const size_t r = start + form.CountSize() + i * form.EntrySize();
            if (entries[i].record) {
                // Offsets inside a copied record stay right, since the file's existing data does
                // not move.
                std::memcpy(blob.data() + r, entries[i].record, form.EntrySize());
                continue;
            }
            TiffDirectoryEntry const& e = *entries[i].entry;
            // The record is put together outside blob and copied in at the end, after the
            // appending that may move blob.
            uint8_t record[20] = {};
            form.Put(record, e.tag, 2);
            form.Put(record + 2, e.type, 2);
            form.Put(record + 4, e.count, form.EntryCountSize());
            uint8_t* field = record + 4 + form.EntryCountSize();
            if (e.directory) {
                std::vector<OutputEntry> children;
                for (TiffDirectoryEntry const& c : e.directory->entries)
                    children.push_back(OutputEntry{c.tag, nullptr, &c});
                uint64_t childAt = 0;
                // The child directory and its own values land behind everything laid out so far;
                // childAt returns where it starts.
                if (!Append(std::move(children), childAt))
                    return false;
                const unsigned size = TypeSize(e.type);
                // Fits accepts any offset in BigTIFF, but a pointer of a 4-byte type cannot hold
                // one beyond 32 bits even there.
                if (size < 8 && childAt > UINT32_MAX)
                    return false;
                form.Put(field, childAt, size);
            } else if (e.value.size() <= form.FieldSize()) {
                // An entry of count 0 has no bytes (and no data pointer).
                if (!e.value.empty())
                    std::memcpy(field, e.value.data(), e.value.size());
            } else {
                Align();
                const uint64_t valueAt = base + blob.size();
                if (!Fits(valueAt))
                    return false;
                blob.insert(blob.end(), e.value.begin(), e.value.end());
                form.Put(field, valueAt, form.FieldSize());
            }
            std::memcpy(blob.data() + r, record, form.EntrySize());
        }
        // The start offsets were checked one by one; this also covers the end of the last value.
        return Fits(base + blob.size());
    }

    std::vector<uint8_t> blob;

private:
    void Align()
    {
        // TIFF offsets are to be even. The file offset counts, not the index in blob: with base
        // 1001 and an empty blob one zero is added and the directory starts at 1002.
        if ((base + blob.size()) & 1)
            blob.push_back(0);
    }
    bool Fits(uint64_t offset) const { return form.bigTiff || offset <= UINT32_MAX; }

    Layout form;
    uint64_t base;
};

} // namespace

// Returns the first match or null. The pointer leads into entries and is void once that vector
// changes.
TiffDirectoryEntry const* TiffDirectory::Find(uint16_t tag) const
{
    for (TiffDirectoryEntry const& e : entries)
        if (e.tag == tag)
            return &e;
    return nullptr;
}

bool ReadTiffMetadataDirectory(TiffByteReader const& read, uint64_t fileSize, TiffMetadataDirectory& out)
{
    uint64_t first = 0;
    if (!ReadHeader(read, fileSize, out.bigEndian, out.bigTiff, first))
        return false;
    DirectoryReader reader(read, fileSize, Layout(out.bigEndian, out.bigTiff));
    std::shared_ptr<TiffDirectory> directory = reader.Read(first, 0);
    // A valid header with an unreadable first directory still counts as success, with no entries.
    out.directory = directory ? std::move(*directory) : TiffDirectory();
    return true;
}

bool AppendTiffMetadataDirectory(ReplacementFile& file, TiffMetadataDirectory const& metadata)
{
    uint64_t fileSize = 0;
    if (!file.Size(fileSize))
        return false;
    const TiffByteReader read = [&file](uint64_t offset, void* bytes, size_t count) {
        return file.ReadAt(offset, bytes, count);
    };
    bool bigEndian = false, bigTiff = false;
    uint64_t first = 0;
    // The values are copied as raw bytes, so a different byte order or form would make them wrong.
    if (!ReadHeader(read, fileSize, bigEndian, bigTiff, first) || bigEndian != metadata.bigEndian ||
        bigTiff != metadata.bigTiff)
        return false;
    const Layout form(bigEndian, bigTiff);

    // The directory the file has: its records are kept as they are.
    uint8_t countBytes[8];
    if (first > fileSize || fileSize - first < form.CountSize() || !read(first, countBytes, form.CountSize()))
        return false;
    const uint64_t n = form.Get(countBytes, form.CountSize());
    if (n > kMaxEntriesPerDirectory || n * form.EntrySize() > fileSize - first - form.CountSize())
        return false;
    // The output entries point into this buffer; it must stay unchanged until Append is done.
    std::vector<uint8_t> records(size_t(n) * form.EntrySize());
    if (!records.empty() && !read(first + form.CountSize(), records.data(), records.size()))
        return false;

    std::vector<OutputEntry> entries;
    std::set<uint16_t> present;
    for (uint64_t i = 0; i < n; ++i) {
        uint8_t const* r = records.data() + i * form.EntrySize();
        const uint16_t tag = uint16_t(form.Get(r, 2));
        if (!present.insert(tag).second)
            continue;
        entries.push_back(OutputEntry{tag, r, nullptr});
    }
    // The file's own tags are already in present, so a property with the same tag is skipped: if
    // the file has tag 282, its own resolution stays.
    for (TiffDirectoryEntry const& e : metadata.directory.entries)
        if (present.insert(e.tag).second)
            entries.push_back(OutputEntry{e.tag, nullptr, &e});

    DirectoryWriter writer(form, fileSize);
    uint64_t directoryAt = 0;
    if (!writer.Append(std::move(entries), directoryAt))
        return false;
    // Written before the header changes, so if this fails the header still points at the old
    // directory.
    if (!file.WriteAt(fileSize, writer.blob.data(), writer.blob.size()))
        return false;
    uint8_t pointer[8];
    form.Put(pointer, directoryAt, form.NextSize());
    // The header's offset field is at byte 4 with 4 bytes in a classic file, at byte 8 with 8
    // bytes in BigTIFF.
    return file.WriteAt(bigTiff ? 8 : 4, pointer, form.NextSize());
}
