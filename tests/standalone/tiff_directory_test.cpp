// The TIFF property directories are outside input: bad offsets, counts and
// loops are left out, never followed.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "standalone/TiffMetadataDirectory.h"

namespace {

// Builds a file image in memory in either byte order. Data is appended; an offset that is not yet
// known is written as zero and filled in later with At32.
class Bytes
{
public:
    explicit Bytes(bool big) : big(big) {}
    size_t Here() const { return b.size(); }
    void U8(uint8_t v) { b.push_back(v); }
    // Writes the low n bytes of v. For 274 (0x0112) and n = 2, big-endian gives 01 12 and
    // little-endian gives 12 01.
    void Put(uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            b.push_back(uint8_t(v >> (8 * (big ? n - 1 - i : i))));
    }
    void U16(uint64_t v) { Put(v, 2); }
    void U32(uint64_t v) { Put(v, 4); }
    void U64(uint64_t v) { Put(v, 8); }
    // Overwrites four bytes that must already have been written; it does not extend the vector.
    void At32(size_t at, uint64_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * (big ? 3 - i : i)));
    }
    // The closing zero byte is stored too, as TIFF text counts it: the 19-character date takes 20
    // bytes.
    void Text(char const* s) { b.insert(b.end(), s, s + std::strlen(s) + 1); }

    std::vector<uint8_t> b;
    bool big;
};

// The reader refers to bytes without copying, so the vector must outlive it. The check subtracts
// instead of adding offset and count, which could wrap around. With 10 bytes, offset 8 and count
// 4, it compares 4 with 2 and refuses.
TiffByteReader ReaderOf(std::vector<uint8_t> const& bytes)
{
    return [&bytes](uint64_t offset, void* out, size_t count) {
        if (offset > bytes.size() || count > bytes.size() - offset)
            return false;
        std::memcpy(out, bytes.data() + offset, count);
        return true;
    };
}

// A classic TIFF header and first directory with an orientation, a
// resolution, a description whose value lies past the end, a strip offset
// (pixel layout), an entry of an unknown type and an EXIF directory whose
// interoperability pointer loops back to itself.
std::vector<uint8_t> Crafted(bool big)
{
    Bytes t(big);
    t.U8(big ? 'M' : 'I');
    t.U8(big ? 'M' : 'I');
    t.U16(42);
    t.U32(8);
    // Six entries of 12 bytes follow, each with tag, type, count and a four-byte field holding the
    // value or its offset. This number must change when an entry is added or removed.
    t.U16(6);
    t.U16(273); t.U16(4); t.U32(1); t.U32(0); // strip offsets: layout
    // A two-byte value sits at the start of its four-byte field in both byte orders, so the
    // padding comes after it.
    t.U16(274); t.U16(3); t.U32(1); t.U16(6); t.U16(0); // orientation 6
    t.U16(282); t.U16(5); t.U32(1);
    const size_t resolutionField = t.Here();
    t.U32(0);
    t.U16(270); t.U16(2); t.U32(1000000); t.U32(5000); // past the end
    t.U16(305); t.U16(99); t.U32(1); t.U32(0); // unknown type
    t.U16(34665); t.U16(4); t.U32(1);
    const size_t exifField = t.Here();
    t.U32(0);
    t.U32(0);
    // The directory ends at 8 + 2 + 72 + 4 = 86, so the resolution's eight bytes start there and
    // the EXIF directory starts at 94.
    t.At32(resolutionField, t.Here());
    t.U32(240); t.U32(1);
    const size_t exif = t.Here();
    t.At32(exifField, exif);
    t.U16(2);
    t.U16(36867); t.U16(2); t.U32(20);
    const size_t dateField = t.Here();
    t.U32(0);
    t.U16(40965); t.U16(4); t.U32(1); t.U32(uint32_t(exif)); // loops back
    t.U32(0);
    t.At32(dateField, t.Here());
    t.Text("2021:06:07 18:30:00");
    return t.b;
}

} // namespace

TEST(TiffMetadataDirectory, BadEntriesAreLeftOut)
{
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        const std::vector<uint8_t> bytes = Crafted(big);
        TiffMetadataDirectory m;
        ASSERT_TRUE(ReadTiffMetadataDirectory(ReaderOf(bytes), bytes.size(), m));
        EXPECT_EQ(m.bigEndian, big);
        EXPECT_FALSE(m.bigTiff);
        TiffDirectory const& d = m.directory;
        EXPECT_FALSE(d.Find(273));
        EXPECT_FALSE(d.Find(270));
        EXPECT_FALSE(d.Find(305));
        ASSERT_TRUE(d.Find(274));
        // Values keep the byte order of the file and lose the field's padding, so orientation 6
        // reads as 0, 6 or as 6, 0.
        EXPECT_EQ(d.Find(274)->value, big ? std::vector<uint8_t>({0, 6}) : std::vector<uint8_t>({6, 0}));
        ASSERT_TRUE(d.Find(282));
        EXPECT_EQ(d.Find(282)->value.size(), 8u);
        TiffDirectoryEntry const* exif = d.Find(TiffTag::ExifDirectory);
        ASSERT_TRUE(exif && exif->directory);
        ASSERT_TRUE(exif->directory->Find(36867));
        // The explicit length of 20 keeps the closing zero byte in the expected string; without it
        // the comparison would fail.
        EXPECT_EQ(std::string(exif->directory->Find(36867)->value.begin(), exif->directory->Find(36867)->value.end()),
                  std::string("2021:06:07 18:30:00", 20));
        EXPECT_FALSE(exif->directory->Find(TiffTag::InteroperabilityDirectory));
    }
}

TEST(TiffMetadataDirectory, BigTiffAndNonTiff)
{
    Bytes t(false);
    // The BigTIFF header gives an offset size of 8, a zero word and a 64-bit directory offset. It
    // takes 16 bytes, so the directory follows at once. Entry counts, value counts and value
    // fields are 64 bits wide here.
    t.U8('I'); t.U8('I'); t.U16(43); t.U16(8); t.U16(0); t.U64(16);
    t.U64(1);
    t.U16(274); t.U16(3); t.U64(1); t.U64(3);
    t.U64(0);
    TiffMetadataDirectory m;
    ASSERT_TRUE(ReadTiffMetadataDirectory(ReaderOf(t.b), t.b.size(), m));
    EXPECT_TRUE(m.bigTiff);
    ASSERT_TRUE(m.directory.Find(274));
    EXPECT_EQ(m.directory.Find(274)->value, std::vector<uint8_t>({3, 0}));

    const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'T', 'I', 'F', 'F', '!', '!'};
    EXPECT_FALSE(ReadTiffMetadataDirectory(ReaderOf(text), text.size(), m));
    // The byte-order mark and the first byte of the magic number are right, but the header ends
    // too early.
    const std::vector<uint8_t> shortHeader = {'I', 'I', 42};
    EXPECT_FALSE(ReadTiffMetadataDirectory(ReaderOf(shortHeader), shortHeader.size(), m));
}

// Damaged copies of the crafted file: whatever is read stays within the file.
TEST(TiffMetadataDirectory, DamagedDirectoriesStayWithinTheFile)
{
    const std::vector<uint8_t> original = Crafted(false);
    // The fixed seed gives the same damage on every run, so the round number printed on failure is
    // enough to repeat a case.
    std::mt19937 random(18);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = original;
        const int flips = 1 + int(random() % 6);
        for (int i = 0; i < flips; ++i)
            bytes[random() % bytes.size()] = uint8_t(random());
        TiffMetadataDirectory m;
        // Refusing a damaged file is a valid outcome; the limits below apply to what was accepted.
        if (!ReadTiffMetadataDirectory(ReaderOf(bytes), bytes.size(), m))
            continue;
        size_t total = 0;
        // Walks the directory tree with its own stack, counting directories and value bytes. The
        // pointers lead into m, which stays unchanged meanwhile.
        std::vector<TiffDirectory const*> open = {&m.directory};
        int directories = 0;
        while (!open.empty()) {
            TiffDirectory const* d = open.back();
            open.pop_back();
            ++directories;
            for (TiffDirectoryEntry const& e : d->entries) {
                total += e.value.size();
                if (e.directory)
                    open.push_back(e.directory.get());
            }
        }
        // A loop that was followed would drive both counts up. Entries may share bytes of the
        // file, so the sum may exceed its size: for these 144 bytes the limit is 576.
        ASSERT_LE(directories, 40) << round;
        ASSERT_LE(total, 4 * bytes.size()) << round;
    }
}
