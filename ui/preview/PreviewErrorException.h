#pragma once
// A preview failure as the user reads it: one translated message, made from a
// result code. It travels by value through the renderingError signals from
// the tiles and the renderer to the preview scene, which shows it.
#include <exception>

#include <QMetaType>
#include <QString>

#include "filter/base/MVResult.h"

class PreviewErrorException : public std::exception
{
public:
    PreviewErrorException() = default;
    // -108: out of memory; -1: a general error; any other code: no text.
    explicit PreviewErrorException(MVResult result);
    explicit PreviewErrorException(QString text) : message(std::move(text)) {}

    // The text of the out-of-memory message shared by the preview's parts.
    static QString OutOfMemoryText();

    QString message;
};

Q_DECLARE_METATYPE(PreviewErrorException)
