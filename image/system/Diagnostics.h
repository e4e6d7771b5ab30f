#pragma once
// Console output and assertion reports. A report shows a dialog on the GUI
// thread; reports from other threads are handed to the application object's
// slot MVAssertFailed(QString fileName, uint lineNumber, QString function,
// void* result), which each host's application object provides and which
// calls MV_AssertFailed again on the GUI thread.
#include <QMutex>
#include <QString>

// Writes the text and one blank as one debug message to Qt's message output.
void MV_WriteToConsole(char const* text);
void MV_WriteToConsole(QString const& text);

// Reports a failed assertion on the console and, until the user turns them
// off, in a dialog. With a non-null result (the slot's call) the chosen
// button is stored there and nothing else happens.
void MV_AssertFailed(char const* fileName, unsigned int lineNumber, char const* function, int* result);

// Breaks into the debugger when one is attached to the process; otherwise
// only writes a console line.
void Debugger();

// Serialises the reports of threads other than the GUI thread. A worker waits
// for it no longer than the hand-over wait below; a report that cannot have it
// in that time is queued for the GUI thread and the worker goes on.
extern QMutex AssertionMutex;

namespace MVDiagnostics {
// Whether reports still show dialogs (false once the user answered No).
bool AssertionsEnabled();
void SetAssertionsEnabled(bool enabled);

// How long a worker's report waits for the GUI thread to take it up before
// the worker goes on (the GUI thread may itself be waiting for the worker);
// the report is then shown when the GUI thread next handles events.
void SetWorkerHandOverWait(int milliseconds);

// Whether a debugger traces this process (TracerPid in /proc/self/status).
bool DebuggerAttached();
} // namespace MVDiagnostics
