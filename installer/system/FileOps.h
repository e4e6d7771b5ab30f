#pragma once
// The installer's file operations with the user's own rights. The real form
// works on the file system; tests use a form that fails chosen operations
// (CI runs as root, so permissions cannot make an operation fail there).
#include <QString>
#include <QStringList>

#include <sys/types.h>

struct FileStatus {
    bool exists = false;
    bool isDirectory = false; // the item itself, links not followed
    bool isLink = false;
    qint64 modifiedNs = 0;    // modification time, nanoseconds since 1970
    unsigned mode = 0;        // permission bits
};

class FileOps {
public:
    virtual ~FileOps() = default;

    // lstat: links are never followed.
    virtual FileStatus Status(QString const& path) const = 0;
    // stat: a link to a folder counts as a folder.
    virtual bool IsFolderFollowingLinks(QString const& path) const = 0;
    // The folder's entries, sorted by name, without hidden entries (a leading dot).
    virtual QStringList List(QString const& folder) const = 0;
    // Creates one folder level with the given mode.
    virtual bool MakeFolder(QString const& path, unsigned mode) = 0;
    // Removes an item and, for a folder, everything inside it; links are
    // removed, never followed.
    virtual bool RemoveItem(QString const& path) = 0;
    // Copies a file, link or folder tree to destination, which must not exist;
    // modification times and links are kept, hidden entries left out. A copy
    // that fails part way is removed again.
    virtual bool CopyItem(QString const& source, QString const& destination) = 0;
    // Gives one item (never following a link) the owner, group and mode; a
    // link itself only gets owner and group.
    virtual bool SetOwnerAndMode(QString const& path, uid_t owner, gid_t group, unsigned mode) = 0;
    // Whether the user may create items in this existing folder.
    virtual bool IsWritableByUser(QString const& folder) const = 0;
    // Writes a whole file as the user through a temporary file and a rename.
    virtual bool WriteFile(QString const& path, QByteArray const& bytes, unsigned mode) = 0;
    // The text of the last failure, for the log.
    virtual QString LastError() const = 0;
};

class RealFileOps : public FileOps {
public:
    FileStatus Status(QString const& path) const override;
    bool IsFolderFollowingLinks(QString const& path) const override;
    QStringList List(QString const& folder) const override;
    bool MakeFolder(QString const& path, unsigned mode) override;
    bool RemoveItem(QString const& path) override;
    bool CopyItem(QString const& source, QString const& destination) override;
    bool SetOwnerAndMode(QString const& path, uid_t owner, gid_t group, unsigned mode) override;
    bool IsWritableByUser(QString const& folder) const override;
    bool WriteFile(QString const& path, QByteArray const& bytes, unsigned mode) override;
    QString LastError() const override { return lastError; }

protected:
    bool Fail(QString const& what, QString const& path, int error);
    mutable QString lastError;

private:
    bool CopyTree(QByteArray const& source, QByteArray const& destination);
    bool CopyFileBytes(QByteArray const& source, QByteArray const& destination, struct stat const& st);
};
