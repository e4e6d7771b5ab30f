#pragma once
// Helpers shared by the test programs.
#include <QString>

// Define this in a test program (returning false) when it creates its own
// application object.
bool VorlenTestWantsApplication();

namespace VorlenTest {
// The per-process temporary folder that holds the XDG folders and HOME.
QString TemporaryRoot();
void SetTemporaryRoot(QString const& path);
}
