#pragma once
// The failure of reading or writing an image file, with the message shown to
// the user.
#include <exception>

#include <QString>

enum ImageIOExceptionType {
    kImageIOUnsupportedFormat = 0,
    kImageIOReadError = 1,
    kImageIOError = 2,
    kImageIOCorrupt = 3,
    kImageIOOnlyRGB = 4,
    kImageIOUnsupportedBitDepth = 5,
    kImageIOCompressionNotSupported = 6,
    kImageIOWriteError = 7,
};

class ImageIOException : public std::exception
{
public:
    // A message used as it stands.
    explicit ImageIOException(QString const& text) : message(text) {}
    // The translated message of a failure type.
    explicit ImageIOException(ImageIOExceptionType type);
    explicit ImageIOException(int type);

    QString message;
};
