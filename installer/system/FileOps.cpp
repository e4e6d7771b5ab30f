/*
 * Carries out the installer's file work with POSIX calls, and uses QSaveFile for whole-file
 * writes. Public methods convert Qt paths to native bytes and hand trees to the recursive helpers
 * RemoveTree and CopyTree. Those helpers report failure through their result and errno, which the
 * public methods turn into text in lastError. Queries such as Status and List leave lastError
 * alone. Copying and removing treat a symbolic link as an item in itself and do not enter its
 * target.
 */
#include "installer/system/FileOps.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QSaveFile>

namespace {
// Callers use constData() of the returned temporary within the same call; a pointer kept beyond
// that statement would dangle.
QByteArray Native(QString const& path)
{
    return QFile::encodeName(path);
}

// Also matches "." and "..", which keeps CopyTree from recursing into the folder itself or its
// parent.
bool IsHiddenName(const char* name)
{
    return name[0] == '.';
}

// write may accept only part of the data: if it takes 40000 of 65536 bytes, the loop goes on with
// the remaining 25536. A call interrupted by a signal is repeated.
bool WriteAll(int fd, const char* data, ssize_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// For a link, the flag sets the times of the link itself rather than those of its target.
bool KeepTimes(QByteArray const& path, struct stat const& st, bool isLink)
{
    const timespec times[2] = {st.st_atim, st.st_mtim};
    return utimensat(AT_FDCWD, path.constData(), times, isLink ? AT_SYMLINK_NOFOLLOW : 0) == 0;
}

// A path that is already gone counts as removed. lstat makes a link to a folder look like a link,
// so it is unlinked and the target's contents survive.
bool RemoveTree(QByteArray const& path)
{
    struct stat st;
    if (lstat(path.constData(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return unlink(path.constData()) == 0;
    DIR* dir = opendir(path.constData());
    if (!dir)
        return false;
    bool ok = true;
    while (dirent* entry = readdir(dir)) {
        // Only these two are skipped, not all hidden names, because rmdir needs the folder to be
        // really empty.
        if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, ".."))
            continue;
        // The recursive call stands before "&& ok" so that the remaining entries are still removed
        // after one failure.
        ok = RemoveTree(path + '/' + entry->d_name) && ok;
    }
    closedir(dir);
    return rmdir(path.constData()) == 0 && ok;
}
} // namespace

// Returns false in all cases, so a caller can record the error and leave in one statement.
bool RealFileOps::Fail(QString const& what, QString const& path, int error)
{
    lastError = what + QStringLiteral(" \"") + path + QStringLiteral("\": ") + QString::fromLocal8Bit(strerror(error));
    return false;
}

// Describes a link itself, so isDirectory is false for a link to a folder. If lstat fails for
// whatever reason, the default status is returned and no error is recorded.
FileStatus RealFileOps::Status(QString const& path) const
{
    FileStatus status;
    struct stat st;
    if (lstat(Native(path).constData(), &st) != 0)
        return status;
    status.exists = true;
    status.isDirectory = S_ISDIR(st.st_mode);
    status.isLink = S_ISLNK(st.st_mode);
    // The cast comes before the multiplication to keep it in 64 bits; 2 s and 5 ns give
    // 2000000005.
    status.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    status.mode = st.st_mode & 07777;
    return status;
}

// Uses stat where Status uses lstat, so a link to a folder counts as a folder and a broken link
// does not.
bool RealFileOps::IsFolderFollowingLinks(QString const& path) const
{
    struct stat st;
    return stat(Native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An unreadable folder and an empty one both give an empty list. readdir promises no order, hence
// the sort.
QStringList RealFileOps::List(QString const& folder) const
{
    QStringList names;
    DIR* dir = opendir(Native(folder).constData());
    if (!dir)
        return names;
    while (dirent* entry = readdir(dir))
        if (!IsHiddenName(entry->d_name))
            names.append(QFile::decodeName(entry->d_name));
    closedir(dir);
    names.sort();
    return names;
}

// Creates one level only: the parent must exist, and an existing path is an error. With a umask of
// 022, a requested 0775 would come out as 0755 without the chmod.
bool RealFileOps::MakeFolder(QString const& path, unsigned mode)
{
    if (mkdir(Native(path).constData(), mode) != 0)
        return Fail(QStringLiteral("Cannot create folder"), path, errno);
    // The umask may have taken bits away.
    chmod(Native(path).constData(), mode);
    return true;
}

bool RealFileOps::RemoveItem(QString const& path)
{
    if (!RemoveTree(Native(path)))
        return Fail(QStringLiteral("Cannot remove"), path, errno);
    return true;
}

// O_EXCL makes the open fail rather than overwrite a file. Of the source's mode only the
// permission bits are passed on, and the umask still applies to them.
bool RealFileOps::CopyFileBytes(QByteArray const& source, QByteArray const& destination, struct stat const& st)
{
    const int in = open(source.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return false;
    const int out = open(destination.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                         st.st_mode & 0777);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = true;
    char buffer[1 << 16];
    while (ok) {
        const ssize_t got = read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file and a success; a negative count is a read error.
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        ok = WriteAll(out, buffer, got);
    }
    // close can report a delayed write error, so its result counts. The times are set after the
    // last write, which would otherwise renew them.
    ok = close(out) == 0 && ok;
    close(in);
    return ok && KeepTimes(destination, st, false);
}

bool RealFileOps::CopyTree(QByteArray const& source, QByteArray const& destination)
{
    struct stat st;
    if (lstat(source.constData(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode)) {
        // readlink adds no terminator and cuts long targets silently, so a result that fills the
        // buffer is refused as possibly incomplete.
        QByteArray target(4096, '\0');
        const ssize_t length = readlink(source.constData(), target.data(), size_t(target.size()));
        if (length < 0 || length >= target.size())
            return false;
        target.truncate(length);
        return symlink(target.constData(), destination.constData()) == 0 && KeepTimes(destination, st, true);
    }
    if (S_ISREG(st.st_mode))
        return CopyFileBytes(source, destination, st);
    if (!S_ISDIR(st.st_mode))
        return false; // devices, sockets and pipes are never installed
    // The temporary 0700 lets the entries be created even when the source folder is read-only,
    // such as 0555.
    if (mkdir(destination.constData(), 0700) != 0)
        return false;
    DIR* dir = opendir(source.constData());
    if (!dir)
        return false;
    bool ok = true;
    // Collecting the names first lets the folder be closed before the recursion, so deep trees do
    // not hold one open handle per level. Hidden entries are left out at each level.
    QList<QByteArray> names;
    while (dirent* entry = readdir(dir))
        if (!IsHiddenName(entry->d_name))
            names.append(QByteArray(entry->d_name));
    closedir(dir);
    for (QByteArray const& name : names) {
        ok = CopyTree(source + '/' + name, destination + '/' + name);
        if (!ok)
            break;
    }
    // The folder's mode and times last, after its entries were written.
    return ok && chmod(destination.constData(), st.st_mode & 0777) == 0 && KeepTimes(destination, st, false);
}

// An existing destination is refused first, even a broken link, so the clean-up after a failed
// copy does not delete an item that was there before.
bool RealFileOps::CopyItem(QString const& source, QString const& destination)
{
    const QByteArray to = Native(destination);
    struct stat st;
    if (lstat(to.constData(), &st) == 0)
        return Fail(QStringLiteral("Already exists"), destination, EEXIST);
    if (CopyTree(Native(source), to))
        return true;
    // Saved now because RemoveTree may overwrite errno.
    const int error = errno;
    RemoveTree(to);
    return Fail(QStringLiteral("Cannot copy to"), destination, error);
}

// Affects this one item and not a folder's contents. The owner is changed before the mode, since a
// change of owner can clear the set-user and set-group bits.
bool RealFileOps::SetOwnerAndMode(QString const& path, uid_t owner, gid_t group, unsigned mode)
{
    const QByteArray native = Native(path);
    struct stat st;
    if (lstat(native.constData(), &st) != 0)
        return Fail(QStringLiteral("Cannot read"), path, errno);
    if (lchown(native.constData(), owner, group) != 0)
        return Fail(QStringLiteral("Cannot change the owner of"), path, errno);
    // A link has no mode of its own; chmod would change its target.
    if (S_ISLNK(st.st_mode))
        return true;
    if (chmod(native.constData(), mode) != 0)
        return Fail(QStringLiteral("Cannot change the mode of"), path, errno);
    return true;
}

// Creating an entry in a folder needs both write and search permission. access judges by the real
// user, not the effective one.
bool RealFileOps::IsWritableByUser(QString const& folder) const
{
    return access(Native(folder).constData(), W_OK | X_OK) == 0;
}

// QSaveFile writes to a temporary file and replaces the target on commit, so a failed write leaves
// the old file intact. If only the later chmod fails, the result is false although the new content
// is in place.
bool RealFileOps::WriteFile(QString const& path, QByteArray const& bytes, unsigned mode)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        lastError = QStringLiteral("Cannot write \"") + path + QStringLiteral("\": ") + file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        lastError = QStringLiteral("Cannot write \"") + path + QStringLiteral("\": ") + file.errorString();
        return false;
    }
    if (chmod(Native(path).constData(), mode) != 0)
        return Fail(QStringLiteral("Cannot change the mode of"), path, errno);
    return true;
}
