#include "fuzz_image.h"
#include "platform/image/hdr.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_quiet_log();
    return 0;
}

// On success every float the record claims is touched, so a block smaller than its size shows up
// under AddressSanitizer; a refusal leaves the record empty.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    HDR_IMAGE image;
    if (decode_hdr(&image, data, size, "fuzz")) {
        if (image.width <= 0 || image.height <= 0 || image.rgb.size() != (size_t)image.width * image.height * 3)
            abort();
        float sum = 0;
        for (float v : image.rgb) sum += v;
        volatile float sink = sum;
        (void)sink;
    } else if (image.width || image.height || !image.rgb.empty()) {
        abort();
    }
    return 0;
}
