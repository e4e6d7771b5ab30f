#pragma once
// A new version of a file, written to a temporary file in the same folder and
// put in place by a rename only after every write, the flush to disk and the
// close succeeded. Until then the original stays exactly as it was; a
// replacement that is dropped removes its temporary file.
#include <cstddef>
#include <cstdint>
#include <string>

class ReplacementFile
{
public:
    // targetPath in the local 8-bit encoding. A symbolic link is followed, so
    // that the file it names is replaced and the link stays a link.
    explicit ReplacementFile(std::string const& targetPath);
    ~ReplacementFile();
    ReplacementFile(ReplacementFile const&) = delete;
    ReplacementFile& operator=(ReplacementFile const&) = delete;

    // Creates the empty temporary file beside the target; it keeps the
    // target's suffix so that tools which go by the name see the same kind.
    bool Create();

    // Sequential and positioned access to the open temporary file. A failed
    // write leaves the file failed: every later write and Close fail too.
    bool Write(void const* bytes, size_t count);
    bool WriteAt(uint64_t offset, void const* bytes, size_t count);
    bool ReadAt(uint64_t offset, void* bytes, size_t count) const;
    bool Seek(uint64_t offset);
    uint64_t Position() const { return position; }
    bool Size(uint64_t& size) const;
    bool Failed() const { return failed; }

    // Gives the temporary file the target's permissions, flushes it to disk
    // and closes it.
    bool Close();

    // Renames the closed temporary file over the target. On failure the
    // temporary file is removed.
    bool Commit();

    std::string const& TemporaryPath() const { return temporaryPath; }
    std::string const& TargetPath() const { return targetPath; }

private:
    void Discard();

    std::string targetPath;
    std::string temporaryPath;
    int descriptor = -1;
    uint64_t position = 0;
    uint64_t bytesWritten = 0;
    unsigned mode = 0666;
    bool failed = false;
    bool committed = false;
};

// Failures injected into file replacement, for tests: the device fills after
// a number of bytes, or a flush, close or rename fails. Cleared by default.
namespace ReplacementFileFaults {
enum class Point { None, WriteAfterBytes, Sync, Close, Rename };
void Inject(Point point, int64_t afterBytes = 0);
void Clear();
}
