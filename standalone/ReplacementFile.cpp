#include "standalone/ReplacementFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

ReplacementFileFaults::Point injectedPoint = ReplacementFileFaults::Point::None;
int64_t injectedAfterBytes = 0;

bool Injected(ReplacementFileFaults::Point point)
{
    return injectedPoint == point;
}

std::string ResolvedTarget(std::string const& path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved))
        return resolved;
    return path;
}

unsigned CurrentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return unsigned(mask);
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
    struct stat info;
    if (::stat(targetPath.c_str(), &info) == 0)
        mode = unsigned(info.st_mode) & 07777u;
    else
        mode = 0666u & ~CurrentUmask();
}

ReplacementFile::~ReplacementFile()
{
    Discard();
}

void ReplacementFile::Discard()
{
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
    if (!committed && !temporaryPath.empty()) {
        ::unlink(temporaryPath.c_str());
        temporaryPath.clear();
    }
}

bool ReplacementFile::Create()
{
    if (descriptor >= 0 || !temporaryPath.empty())
        return false;
    const size_t slash = targetPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : targetPath.substr(0, slash);
    const std::string name = slash == std::string::npos ? targetPath : targetPath.substr(slash + 1);
    const size_t dot = name.rfind('.');
    const bool hasSuffix = dot != std::string::npos && dot > 0 && dot + 1 < name.size();
    const std::string stem = hasSuffix ? name.substr(0, dot) : name;
    const std::string suffix = hasSuffix ? name.substr(dot) : std::string();

    std::string pattern = folder + "/." + stem + "-XXXXXX" + suffix;
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkostemps(buffer.data(), int(suffix.size()), O_CLOEXEC);
    if (fd < 0)
        return false;
    descriptor = fd;
    temporaryPath = buffer.data();
    position = 0;
    bytesWritten = 0;
    failed = false;
    return true;
}

bool ReplacementFile::WriteAt(uint64_t offset, void const* bytes, size_t count)
{
    if (failed || descriptor < 0) {
        failed = true;
        return false;
    }
    size_t allowed = count;
    bool deviceFull = false;
    if (Injected(ReplacementFileFaults::Point::WriteAfterBytes)) {
        const uint64_t limit = uint64_t(injectedAfterBytes < 0 ? 0 : injectedAfterBytes);
        const uint64_t room = bytesWritten >= limit ? 0 : limit - bytesWritten;
        if (room < count) {
            allowed = size_t(room);
            deviceFull = true;
        }
    }
    const char* p = static_cast<char const*>(bytes);
    size_t done = 0;
    while (done < allowed) {
        const ssize_t n = ::pwrite(descriptor, p + done, allowed - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failed = true;
            return false;
        }
        done += size_t(n);
    }
    bytesWritten += done;
    if (deviceFull) {
        failed = true;
        return false;
    }
    return true;
}

bool ReplacementFile::Write(void const* bytes, size_t count)
{
    if (!WriteAt(position, bytes, count))
        return false;
    position += count;
    return true;
}

bool ReplacementFile::ReadAt(uint64_t offset, void* bytes, size_t count) const
{
    if (descriptor < 0)
        return false;
    char* p = static_cast<char*>(bytes);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(descriptor, p + done, count - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool ReplacementFile::Seek(uint64_t offset)
{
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

bool ReplacementFile::Close()
{
    if (descriptor < 0)
        return false;
    bool ok = !failed && ::fchmod(descriptor, mode_t(mode)) == 0;
    if (ok && (Injected(ReplacementFileFaults::Point::Sync) || ::fsync(descriptor) != 0))
        ok = false;
    const int fd = descriptor;
    descriptor = -1;
    if (::close(fd) != 0 || Injected(ReplacementFileFaults::Point::Close))
        ok = false;
    if (!ok)
        failed = true;
    return ok;
}

bool ReplacementFile::Commit()
{
    const bool ok = !failed && descriptor < 0 && !temporaryPath.empty() && !committed &&
                    !Injected(ReplacementFileFaults::Point::Rename) &&
                    ::rename(temporaryPath.c_str(), targetPath.c_str()) == 0;
    if (!ok) {
        failed = true;
        Discard();
        return false;
    }
    committed = true;
    return true;
}
