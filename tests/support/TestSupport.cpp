#include "TestSupport.h"

namespace {
QString temporaryRoot;
}

namespace VorlenTest {
QString TemporaryRoot() { return temporaryRoot; }
void SetTemporaryRoot(QString const& path) { temporaryRoot = path; }
}
