#pragma once
// A new version of a file, written to a temporary file in the same folder and
// put in place only after every write and the flush to disk succeeded. Until
// then the original stays exactly as it was; a replacement that is dropped
// leaves nothing behind. Where the file system offers unnamed temporary
// files, the temporary file has no name until it is complete, so that even a
// killed process leaves nothing beside the original.
//
// The original's mode is kept, and its owner and group where the system
// allows. A file with more than one name (hard links) gets the finished
// result written into it in place, so that every name shows the new picture.
// A read-only file (no write permission in its mode) is refused.
#include <cstddef>
#include <cstdint>
#include <string>

// Why a replacement failed.
enum class ReplacementFailure {
    None,
    NoSpace,            // the disk or the user's quota is full
    NoPermission,       // the file or its folder may not be changed
    ReadOnlyFileSystem, // the file system is mounted read-only
    NameTooLong,        // the path or a name is longer than the file system takes
    ReadOnlyFile,       // the file's mode gives nobody write permission
    NotRegularFile,     // the path names a FIFO, a device, a folder or the like
    Other,
};

class ReplacementFile
{
public:
    // targetPath in the local 8-bit encoding. A symbolic link is followed, so
    // that the file it names is replaced and the link stays a link.
    explicit ReplacementFile(std::string const& targetPath);
    ~ReplacementFile();
    ReplacementFile(ReplacementFile const&) = delete;
    ReplacementFile& operator=(ReplacementFile const&) = delete;

    // Checks the target and creates the empty temporary file beside it.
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

    // Gives the temporary file the target's owner, group and permissions and
    // flushes it to disk.
    bool Close();

    // Puts the closed temporary file in place of the target: renamed over
    // it, or for a file with several names copied into it in place once room
    // for it is reserved, and read back. On failure the temporary file is
    // removed and the target is as it was.
    bool Commit();

    ReplacementFailure Failure() const { return failure; }
    // Whether the temporary file is unnamed (nothing to see in the folder).
    bool Unnamed() const { return unnamed; }

    // A name for messages; the file itself may have none.
    std::string const& TemporaryPath() const { return temporaryPath; }
    std::string const& TargetPath() const { return targetPath; }

    // The temporary file's name for a target name in a folder whose names
    // take at most nameMax bytes: "." + stem + "-XXXXXX" + suffix, with the
    // stem (then the suffix) shortened at a character boundary to fit.
    static std::string TemporaryNamePattern(std::string const& name, size_t nameMax);

private:
    bool Fail(ReplacementFailure why);
    bool FailWithErrno(int error);
    bool CreateNamed(std::string const& folder, std::string const& pattern, size_t suffixLength);
    bool LinkAndRename();
    bool CopyInPlace();
    void Discard();

    std::string targetPath;
    std::string folderPath;
    std::string temporaryPath;
    std::string temporaryPattern;
    size_t suffixLength = 0;
    int descriptor = -1;
    uint64_t position = 0;
    uint64_t bytesWritten = 0;
    unsigned mode = 0666;
    bool targetExists = false;
    bool ownerKnown = false;
    unsigned owner = 0;
    unsigned group = 0;
    uint64_t links = 1;
    bool unnamed = false;
    bool named = false;
    bool failed = false;
    bool committed = false;
    ReplacementFailure failure = ReplacementFailure::None;
};

// Failures injected into file replacement, for tests: the device fills after
// a number of bytes, a flush, close or rename fails, or there is no room for
// the in-place copy into a file with several names. Cleared by default.
namespace ReplacementFileFaults {
enum class Point { None, WriteAfterBytes, Sync, Close, Rename, InPlaceRoom };
void Inject(Point point, int64_t afterBytes = 0);
void Clear();
}
