// The RIFF/WAVE reader: the "fmt " and "data" chunks of a wave file into a SOUND_EFFECT.
// Chunks are found by walking from offset 12 while the offset is below the RIFF size field;
// every size read from the file is checked against the bytes the file really has.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The "fmt " chunk's first 18 bytes, as the file has them.
struct WAVE_FORMAT {
    uint16_t format_tag = 0; // 1 PCM, 3 IEEE float
    uint16_t channels = 0;
    uint32_t samples_per_second = 0;
    uint32_t average_bytes_per_second = 0;
    uint16_t block_align = 0;
    uint16_t bits_per_sample = 0;
    uint16_t extra_size = 0; // for a 16-byte PCM chunk: the next chunk header's first two bytes
};

struct SOUND_EFFECT {
    WAVE_FORMAT format;
    std::vector<uint8_t> data; // the whole "data" chunk
};

// Both leave the record untouched when they refuse; the refusal is one log line naming the file.
bool load_wave(const char *path, SOUND_EFFECT *sound);
bool load_wave_memory(const uint8_t *bytes, size_t size, const char *name, SOUND_EFFECT *sound);
