#pragma once
// The system services one run of the installer works with; the program
// hands in the real forms, tests their scripted ones. Not owned.
#include "installer/system/InstallerEnvironment.h"

class FileOps;
class PrivilegedLauncher;
class InstallerLog;
class InstallerPrompts;

struct InstallerContext {
    InstallerEnvironment env;
    FileOps* files = nullptr;
    PrivilegedLauncher* launcher = nullptr;
    InstallerLog* log = nullptr;
    InstallerPrompts* prompts = nullptr;
};
