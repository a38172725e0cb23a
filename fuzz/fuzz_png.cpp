#include "fuzz_image.h"
#include "image_fixtures.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_quiet_log();
    return 0;
}

// Nearly every mutation would only break a chunk CRC, which libpng checks first; repairing the CRCs
// lets the mutations reach the decoder. Damaged CRCs are covered by the image tests.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    BYTES png(data, data + size);
    png_fix_crcs(png);
    return fuzz_image(decode_png, png.data(), png.size());
}
