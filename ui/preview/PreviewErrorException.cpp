/*
 * Maps two result codes to translated sentences when the exception is built, so it travels with
 * finished text; for another code, such as Cancelled, message stays empty.
 */
#include "ui/preview/PreviewErrorException.h"

#include <QObject>

QString PreviewErrorException::OutOfMemoryText()
{
    return QObject::tr("The filter ran out of available memory while rendering the preview image.");
}

PreviewErrorException::PreviewErrorException(MVResult result)
{
    if (result.code == MVResult::OutOfMemory)
        message = OutOfMemoryText();
    else if (result.code == MVResult::Error)
        message = QObject::tr("A general error occurred during previewing.  Restarting the application may fix the "
                              "problem.");
}
