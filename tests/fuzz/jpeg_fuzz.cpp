// Fuzz target: JPEG files through the standalone program's reader and writer.
#include "ImageFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    FuzzImageFile(QStringLiteral("jpg"), data, size);
    return 0;
}
