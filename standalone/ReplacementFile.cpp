/*
 * Builds a file's new content in a temporary file in the same folder and puts it in the target's
 * place once it is complete. The order is Create, any number of writes, Close, then Commit; Close
 * sets owner and mode and flushes, which Commit does not do for the temporary file. Commit renames
 * it over the target, or copies into the target when that has several hard links. The first
 * failure is remembered, and later writes, Close and Commit then refuse. Whatever was not
 * committed is removed by the destructor.
 */
#include "standalone/ReplacementFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Shared by every ReplacementFile in the process and in force until Clear, not just for the next
// call.
ReplacementFileFaults::Point injectedPoint = ReplacementFileFaults::Point::None;
int64_t injectedAfterBytes = 0;

bool Injected(ReplacementFileFaults::Point point)
{
    return injectedPoint == point;
}

// Symbolic links are resolved so that the later rename replaces the file itself and not the link
// to it. A target that does not exist yet cannot be resolved and keeps the path as given.
std::string ResolvedTarget(std::string const& path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved))
        return resolved;
    return path;
}

unsigned CurrentUmask()
{
    // The mask can only be read by setting it, so it is put back at once. It belongs to the whole
    // process, not to this thread.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return unsigned(mask);
}

// One pwrite may store less than asked, so the loop continues from where it stopped and repeats
// interrupted calls. The explicit offset leaves the descriptor's own position out of play.
bool WriteAll(int fd, uint64_t offset, char const* p, size_t count)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd, p + done, count - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno; this gives the caller a reason that maps to
            // NoSpace.
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

bool ReadAll(int fd, uint64_t offset, char* p, size_t count)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, p + done, count - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The file ended before count bytes were read, which also sets no errno.
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Fills the six X of a name pattern with random letters and digits.
void FillRandom(std::string& name, size_t at)
{
    static char const kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[6] = {};
    // Plain rand() is enough as a substitute: linkat refuses a name that exists, and LinkAndRename
    // then draws another.
    if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random))
        for (size_t i = 0; i < sizeof random; ++i)
            random[i] = static_cast<unsigned char>(std::rand());
    for (size_t i = 0; i < 6; ++i)
        name[at + i] = kLetters[random[i] % (sizeof kLetters - 1)];
}

// Cuts text to at most bytes, never inside a UTF-8 sequence.
std::string CutAtCharacter(std::string const& text, size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    // text[cut] is the first byte to go. If it continues a character, the cut moves back to that
    // character's start: "aé" is the bytes 61 C3 A9, and a limit of 2 moves from A9 to C3, leaving
    // "a".
    size_t cut = bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u)
        --cut;
    return text.substr(0, cut);
}

ReplacementFailure FailureOfErrno(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ReplacementFailure::NoSpace;
    case EACCES:
    case EPERM:
        return ReplacementFailure::NoPermission;
    case EROFS:
        return ReplacementFailure::ReadOnlyFileSystem;
    case ENAMETOOLONG:
        return ReplacementFailure::NameTooLong;
    default:
        return ReplacementFailure::Other;
    }
}

} // namespace

namespace ReplacementFileFaults {
void Inject(Point point, int64_t afterBytes)
{
    injectedPoint = point;
    injectedAfterBytes = afterBytes;
}

void Clear()
{
    injectedPoint = Point::None;
    injectedAfterBytes = 0;
}
} // namespace ReplacementFileFaults

ReplacementFile::ReplacementFile(std::string const& target) : targetPath(ResolvedTarget(target))
{
    const size_t slash = targetPath.rfind('/');
    // "a.tif" gives ".", "/a.tif" gives "/", and "/x/a.tif" gives "/x". The temporary file goes
    // there because a rename works only within one file system.
    folderPath = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/")
                                                                           : targetPath.substr(0, slash);
}

ReplacementFile::~ReplacementFile()
{
    Discard();
}

// Keeps the first reason, since later failures are usually its consequences, and returns false so
// that callers can return the call itself.
bool ReplacementFile::Fail(ReplacementFailure why)
{
    failed = true;
    if (failure == ReplacementFailure::None)
        failure = why;
    return false;
}

bool ReplacementFile::FailWithErrno(int error)
{
    return Fail(FailureOfErrno(error));
}

// An unnamed file disappears when its descriptor is closed; only a named one has to be unlinked.
// Clearing both fields makes a second call harmless.
void ReplacementFile::Discard()
{
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
    if (!committed && named && !temporaryPath.empty())
        ::unlink(temporaryPath.c_str());
    named = false;
}

// "photo.tif" becomes ".photo-XXXXXX.tif". A dot at the very start or end does not begin a suffix,
// so ".profile" is all stem.
std::string ReplacementFile::TemporaryNamePattern(std::string const& name, size_t nameMax)
{
    const size_t dot = name.rfind('.');
    const bool hasSuffix = dot != std::string::npos && dot > 0 && dot + 1 < name.size();
    std::string stem = hasSuffix ? name.substr(0, dot) : name;
    std::string suffix = hasSuffix ? name.substr(dot) : std::string();
    const size_t fixed = 1 + 7; // "." and "-XXXXXX"
    if (nameMax < fixed + 1)
        nameMax = fixed + 1;
    if (fixed + suffix.size() > nameMax - 1)
        suffix.clear(); // a suffix that leaves no room for a stem is dropped
    // With a limit of 255 bytes and the suffix ".tif", the stem keeps at most 255 - 8 - 4 = 243
    // bytes.
    stem = CutAtCharacter(stem, nameMax - fixed - suffix.size());
    return "." + stem + "-XXXXXX" + suffix;
}

bool ReplacementFile::Create()
{
    // One temporary file at a time, and none after a commit. After Discard the object can be used
    // again.
    if (descriptor >= 0 || committed)
        return false;
    failed = false;
    failure = ReplacementFailure::None;

    struct stat info;
    if (::stat(targetPath.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            return Fail(ReplacementFailure::NotRegularFile);
        // Decided by the mode bits: the administrator may write any file, yet
        // a file its owner made read-only is still not to be replaced.
        if ((info.st_mode & 0222) == 0)
            return Fail(ReplacementFailure::ReadOnlyFile);
        // A rename needs rights on the folder, not on the file it replaces, so the right to write
        // the target has to be asked for separately.
        if (::geteuid() != 0 && ::access(targetPath.c_str(), W_OK) != 0)
            return errno == EROFS ? Fail(ReplacementFailure::ReadOnlyFileSystem)
                                  : Fail(ReplacementFailure::ReadOnlyFile);
        targetExists = true;
        // Keeps the set-id and sticky bits along with the permissions; Close applies them.
        mode = unsigned(info.st_mode) & 07777u;
        ownerKnown = true;
        owner = unsigned(info.st_uid);
        group = unsigned(info.st_gid);
        links = uint64_t(info.st_nlink);
    } else if (errno == ENOENT) {
        targetExists = false;
        // Close uses fchmod, which ignores the umask, so it is taken off here: with 022 a new file
        // gets 0644.
        mode = 0666u & ~CurrentUmask();
    } else {
        return FailWithErrno(errno);
    }

    const long limit = ::pathconf(folderPath.c_str(), _PC_NAME_MAX);
    const size_t nameMax = limit > 0 ? size_t(limit) : size_t(NAME_MAX);
    const size_t slash = targetPath.rfind('/');
    const std::string name = slash == std::string::npos ? targetPath : targetPath.substr(slash + 1);
    const std::string pattern = TemporaryNamePattern(name, nameMax);
    const size_t x = pattern.rfind("-XXXXXX");
    // The number of characters after the six X: ".photo-XXXXXX.tif" has 17, the dash is at 6, and
    // 17 - 6 - 7 leaves 4 for ".tif".
    suffixLength = pattern.size() - x - 7;
    temporaryPattern = folderPath + "/" + pattern;
    temporaryPath = temporaryPattern;
    position = 0;
    bytesWritten = 0;

#ifdef O_TMPFILE
    // A file without a name leaves nothing behind if the process dies. Mode 0600 keeps it private
    // until Close sets the final one.
    const int fd = ::open(folderPath.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        descriptor = fd;
        unnamed = true;
        return true;
    }
    // File systems without unnamed files answer one of these.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
        return FailWithErrno(errno);
#endif
    return CreateNamed(folderPath, pattern, suffixLength);
}

bool ReplacementFile::CreateNamed(std::string const& folder, std::string const& pattern, size_t suffix)
{
    std::string path = folder + "/" + pattern;
    // mkostemps writes the chosen name over the X, so it needs a writable, terminated copy; the
    // suffix length tells it where the X end.
    std::vector<char> buffer(path.begin(), path.end());
    buffer.push_back('\0');
    const int fd = ::mkostemps(buffer.data(), int(suffix), O_CLOEXEC);
    if (fd < 0)
        return FailWithErrno(errno);
    descriptor = fd;
    temporaryPath = buffer.data();
    named = true;
    unnamed = false;
    return true;
}

bool ReplacementFile::WriteAt(uint64_t offset, void const* bytes, size_t count)
{
    if (failed || descriptor < 0)
        return Fail(ReplacementFailure::Other);
    size_t allowed = count;
    bool deviceFull = false;
    // Imitates a disk that fills up midway. With a limit of 1000, 900 bytes written and 300 more
    // asked for, 100 are still written and the call then fails with NoSpace.
    if (Injected(ReplacementFileFaults::Point::WriteAfterBytes)) {
        const uint64_t limit = uint64_t(injectedAfterBytes < 0 ? 0 : injectedAfterBytes);
        const uint64_t room = bytesWritten >= limit ? 0 : limit - bytesWritten;
        if (room < count) {
            allowed = size_t(room);
            deviceFull = true;
        }
    }
    if (!WriteAll(descriptor, offset, static_cast<char const*>(bytes), allowed))
        return FailWithErrno(errno);
    bytesWritten += allowed;
    if (deviceFull)
        return Fail(ReplacementFailure::NoSpace);
    return true;
}

// The position advances only after a complete write. WriteAt leaves it alone, so earlier parts can
// be patched without disturbing sequential output.
bool ReplacementFile::Write(void const* bytes, size_t count)
{
    if (!WriteAt(position, bytes, count))
        return false;
    position += count;
    return true;
}

// A failed read is not recorded, so it does not by itself prevent a later commit.
bool ReplacementFile::ReadAt(uint64_t offset, void* bytes, size_t count) const
{
    return descriptor >= 0 && ReadAll(descriptor, offset, static_cast<char*>(bytes), count);
}

bool ReplacementFile::Seek(uint64_t offset)
{
    // pwrite takes a signed offset, hence the upper limit. Seeking past the end is allowed and
    // changes nothing in the file until a write follows.
    if (descriptor < 0 || offset > uint64_t(INT64_MAX))
        return false;
    position = offset;
    return true;
}

bool ReplacementFile::Size(uint64_t& size) const
{
    struct stat info;
    if (descriptor < 0 || ::fstat(descriptor, &info) != 0)
        return false;
    size = uint64_t(info.st_size);
    return true;
}

// Leaves the descriptor open, because Commit still links or copies the file through it.
bool ReplacementFile::Close()
{
    if (descriptor < 0 || failed)
        return Fail(ReplacementFailure::Other);
    // Owner and group first (a change of owner clears the set-id bits), then
    // the mode. Only the administrator may give a file to someone else: a
    // refused owner keeps the group where the user belongs to it.
    if (ownerKnown && ::fchown(descriptor, uid_t(owner), gid_t(group)) != 0)
        (void)::fchown(descriptor, uid_t(-1), gid_t(group));
    if (::fchmod(descriptor, mode_t(mode)) != 0)
        return FailWithErrno(errno);
    if (Injected(ReplacementFileFaults::Point::Sync))
        return Fail(ReplacementFailure::Other);
    // The content has to be on disk before the rename; otherwise a crash could leave the target's
    // name on an incomplete file.
    if (::fsync(descriptor) != 0)
        return FailWithErrno(errno);
    if (Injected(ReplacementFileFaults::Point::Close))
        return Fail(ReplacementFailure::Other);
    return true;
}

bool ReplacementFile::LinkAndRename()
{
    if (unnamed) {
        // The complete file gets a name of its own first, then takes the
        // target's by a rename.
        const std::string proc = "/proc/self/fd/" + std::to_string(descriptor);
        // Start of the X within the full path: "/p/.photo-XXXXXX.tif" has 20 characters, and 20 -
        // 4 - 6 gives index 10.
        const size_t x = temporaryPattern.size() - suffixLength - 6;
        for (int attempt = 0;; ++attempt) {
            std::string name = temporaryPattern;
            FillRandom(name, x);
            int linked = ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
            // Second way for a system where the /proc path does not exist: link by the descriptor
            // itself, which may need extra privileges.
            if (linked != 0 && errno == ENOENT)
                linked = ::linkat(descriptor, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
            if (linked == 0) {
                temporaryPath = name;
                // From here on Discard has a name to remove if the rename fails.
                named = true;
                break;
            }
            // Only a name already taken is worth another draw; other errors, or the 101st clash,
            // end the attempt.
            if (errno != EEXIST || attempt >= 100)
                return FailWithErrno(errno);
        }
    }
    if (Injected(ReplacementFileFaults::Point::Rename))
        return Fail(ReplacementFailure::Other);
    // Replaces the target in one step: others open either the old file or the complete new one.
    if (::rename(temporaryPath.c_str(), targetPath.c_str()) != 0)
        return FailWithErrno(errno);
    named = false;
    // The rename itself reaches the disk with the folder's flush.
    const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The target is already replaced by now, so a folder that cannot be opened or flushed does not
    // count as a failure.
    if (folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
    return true;
}

// A rename would leave the target's other hard links on the old content. Writing into the existing
// file updates all its names, but not in one step, so a failure partway can leave mixed content.
bool ReplacementFile::CopyInPlace()
{
    uint64_t size = 0;
    if (!Size(size))
        return FailWithErrno(errno);
    // The constructor has resolved links already; a link found here appeared since then, and the
    // open fails.
    const int target = ::open(targetPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (target < 0)
        return FailWithErrno(errno);
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{target};

    // Room for the whole result is reserved before the first byte changes,
    // so that a full disk refuses the write while the original is intact.
    if (Injected(ReplacementFileFaults::Point::InPlaceRoom))
        return Fail(ReplacementFailure::NoSpace);
    // Keeping the size means that readers see no change yet. A length of zero would be rejected,
    // and file systems that cannot reserve go on without it.
    if (size > 0 && ::fallocate(target, FALLOC_FL_KEEP_SIZE, 0, off_t(size)) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS)
        return FailWithErrno(errno);

    std::vector<char> chunk(size_t(1) << 20), check(size_t(1) << 20);
    for (uint64_t at = 0; at < size; at += chunk.size()) {
        const size_t n = size_t(std::min<uint64_t>(chunk.size(), size - at));
        if (!ReadAll(descriptor, at, chunk.data(), n) || !WriteAll(target, at, chunk.data(), n))
            return FailWithErrno(errno);
    }
    // Cuts off the rest of a longer original. It follows the copy, so the old length remains until
    // all new bytes are written.
    if (::ftruncate(target, off_t(size)) != 0 || ::fsync(target) != 0)
        return FailWithErrno(errno);
    // Read back: every name now shows exactly the finished file.
    for (uint64_t at = 0; at < size; at += chunk.size()) {
        const size_t n = size_t(std::min<uint64_t>(chunk.size(), size - at));
        if (!ReadAll(descriptor, at, chunk.data(), n) || !ReadAll(target, at, check.data(), n) ||
            std::memcmp(chunk.data(), check.data(), n) != 0)
            return Fail(ReplacementFailure::Other);
    }
    return true;
}

bool ReplacementFile::Commit()
{
    if (failed || descriptor < 0 || committed)
        return Fail(ReplacementFailure::Other);
    // Uses the link count taken in Create. A new file, or one with a single name, takes the
    // rename.
    const bool ok = targetExists && links > 1 ? CopyInPlace() : LinkAndRename();
    if (!ok) {
        Discard();
        return false;
    }
    committed = true;
    if (named && !temporaryPath.empty()) // the copy in place leaves the temporary file to go
        ::unlink(temporaryPath.c_str());
    named = false;
    ::close(descriptor);
    descriptor = -1;
    return true;
}
