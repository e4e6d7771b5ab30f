/*
 * Opens the path first and then examines the descriptor rather than the name, so the file checked
 * is the very one that will be read, even if the name is replaced in between. Each failure after
 * the open closes the descriptor and leaves -1 in the result.
 */
#include "image/system/RegularFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

RegularFileOpening OpenRegularFileForReading(QByteArray const& localPath)
{
    RegularFileOpening result;
    // Non-blocking, so that opening a FIFO returns at once; no controlling
    // terminal from a terminal device.
    int fd;
    do
        fd = ::open(localPath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        // Saved before close, which may overwrite errno.
        result.error = errno;
        ::close(fd);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.notRegular = true;
        ::close(fd);
        return result;
    }
    // Only O_NONBLOCK is cleared; the other status flags stay.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        result.error = errno;
        ::close(fd);
        return result;
    }
    result.descriptor = fd;
    result.size = int64_t(info.st_size);
    return result;
}
