#pragma once
// Hands a file to the desktop's mail program as the attachment of a new
// message: "xdg-email --attach <file> --body <text>", run from the search
// path with an argument list (never through a shell, so no text is ever
// interpreted).
#include <QString>

struct MailHandOffResult
{
    enum Status {
        Handed,         // the mail program took the message (or is still taking it)
        ProgramMissing, // no xdg-email on the search path
        StartFailed,    // xdg-email was found but could not be started
        Failed,         // xdg-email ended with an error (exitCode) or crashed (exitCode -1)
    };
    Status status = Handed;
    int exitCode = 0;
};

// Waits at most waitMilliseconds for xdg-email to end: some mail programs
// keep it running while they are open. It then goes on running on its own.
MailHandOffResult HandFileToMailProgram(QString const& attachment, QString const& body,
                                        int waitMilliseconds = 5000);
