#pragma once
// Opening outside files for reading only when they are regular files: a FIFO,
// a device or a socket given a picture's or a setting's name would block the
// program for ever, or read without end.
#include <cstdint>

#include <QByteArray>

struct RegularFileOpening
{
    // The open descriptor (blocking, close-on-exec), or -1.
    int descriptor = -1;
    // errno of a failed open or status query; 0 otherwise.
    int error = 0;
    // True when the path names something other than a regular file.
    bool notRegular = false;
    // The file's size in bytes when it was opened.
    int64_t size = 0;
};

// Opens localPath (symbolic links followed) read-only without waiting for a
// writer on a FIFO, and keeps it open only when it is a regular file. The
// caller owns the descriptor.
RegularFileOpening OpenRegularFileForReading(QByteArray const& localPath);
