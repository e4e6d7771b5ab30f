// The batch program vorlen2: the product's filter and dialog installed into
// the framework, then the program itself (StandaloneMain).
#include <cstdlib>

#include "filter/GeneralFilter.h"
#include "image/pixels/HostMemory.h"
#include "standalone/StandaloneHostApplication.h"
#include "ui/dialog/VorlenDialog.h"
#include "vorlen/Vorlen.h"

// Pixel memory of this program comes from the C heap.
void* host_malloc(size_t bytes)
{
    return std::malloc(bytes);
}

void host_free(void* memory)
{
    std::free(memory);
}

int main(int argc, char** argv)
{
    InstallVorlenFilterFactory();
    // The framework's dialog factory: the product dialog, made ready by
    // FilterDialog::Init().
    InstallVorlenDialogFactory();
    return StandaloneMain(argc, argv);
}
