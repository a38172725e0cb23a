// The RIFF/WAVE reader on arbitrary bytes.
#include "platform/log.h"
#include "platform/wave.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    log_set_hook([](const std::string &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    SOUND_EFFECT sound;
    if (load_wave_memory(data, size, "fuzz.wav", &sound) && sound.data.size() > size)
        abort(); // the data chunk cannot be larger than the file
    return 0;
}
