/*
 * Runs arbitrary bytes unaltered through decode_jpeg, with logging silenced once beforehand.
 */
#include "fuzz_image.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return fuzz_image(decode_jpeg, data, size); }
