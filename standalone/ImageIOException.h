#pragma once
// The failure of reading or writing an image file, with the message shown to
// the user.
#include <cstdint>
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

// Messages of the file layer's own checks, translated in the context QObject.
// A picture whose data is damaged (detail: the decoder's description).
QString DamagedImageMessage(QString const& detail);
// A picture over the megapixel limit of the preferences.
QString ImageOverPixelLimitMessage(int64_t width, int64_t height, int megapixelLimit);
// A picture whose pixels do not fit the installed memory.
QString ImageOverMemoryMessage(int64_t width, int64_t height);
// A replacement of the file that failed, by its reason (type 7's message
// when the reason is none of those the system names).
enum class ReplacementFailure;
QString WriteFailureMessage(ReplacementFailure failure);
// A path that names a FIFO, a device, a folder or the like.
QString NotARegularFileMessage();
