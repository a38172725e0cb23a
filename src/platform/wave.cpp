/*
 * Turns a RIFF/WAVE image into a format record and a copy of its sample bytes. load_wave reads the
 * file into a temporary buffer and hands it to load_wave_memory, which checks the outer header and
 * then walks the chunk list twice, once for the format and once for the samples. The record is
 * filled in only after the last check has passed, so a refusal cannot leave it half written.
 */
#include "platform/wave.h"

#include <cstring>

#include "platform/file.h"
#include "platform/log.h"

static uint16_t read_u16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
// The casts come before the shifts: a byte promoted to int and shifted by 24 would overflow it
// from 128 upward.
static uint32_t read_u32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Offset of the body of the first chunk with this id, or 0 when the walk does not meet it.
// Offsets are 64-bit, so a lying chunk size ends the walk instead of wrapping around.
static uint64_t find_chunk(const uint8_t *bytes, size_t size, uint32_t riff_size, const char *id,
                           uint32_t *chunk_size) {
    uint64_t offset = 12;
    // The second test keeps the whole 8-byte header inside the buffer, so a returned offset is at
    // most size and callers can subtract it from size without wrapping.
    while (offset < riff_size && offset + 8 <= size) {
        uint32_t body = read_u32(bytes + offset + 4);
        if (memcmp(bytes + offset, id, 4) == 0) {
            *chunk_size = body;
            return offset + 8;
        }
        // A body of 5 bytes moves on by 14 & ~1 = 14, one of 16 by 25 & ~1 = 24. An empty body
        // still advances by 8, so the walk ends.
        offset += (uint64_t(body) + 9) & ~uint64_t(1); // header, then the body padded to even
    }
    return 0;
}

bool load_wave_memory(const uint8_t *bytes, size_t size, const char *name, SOUND_EFFECT *sound) {
    if (size < 4 || memcmp(bytes, "RIFF", 4) != 0) {
        log_warning("sound", "%s: not a RIFF file", name);
        return false;
    }
    if (size < 8) {
        log_warning("sound", "%s: RIFF header cut short by the end of the file", name);
        return false;
    }
    uint32_t riff_size = read_u32(bytes + 4);
    if (riff_size <= 16) {
        log_warning("sound", "%s: RIFF size %u is too small", name, riff_size);
        return false;
    }
    if (size < 12 || memcmp(bytes + 8, "WAVE", 4) != 0) {
        log_warning("sound", "%s: not a WAVE file", name);
        return false;
    }

    uint32_t fmt_size = 0;
    uint64_t fmt = find_chunk(bytes, size, riff_size, "fmt ", &fmt_size);
    if (fmt == 0) {
        log_warning("sound", "%s: no \"fmt \" chunk", name);
        return false;
    }
    // 18 bytes whatever the chunk's length; past the end of the file they read as zero, but
    // the 16 bytes every format needs must be there.
    if (size - fmt < 16) {
        log_warning("sound", "%s: \"fmt \" chunk cut short by the end of the file", name);
        return false;
    }
    uint8_t f[18] = {};
    memcpy(f, bytes + fmt, size - fmt < 18 ? size - fmt : 18);

    uint32_t data_size = 0;
    // This walk starts again at offset 12, so the samples may also come before the format.
    uint64_t data = find_chunk(bytes, size, riff_size, "data", &data_size);
    if (data == 0) {
        log_warning("sound", "%s: no \"data\" chunk", name);
        return false;
    }
    if (data_size > size - data) {
        log_warning("sound", "%s: \"data\" chunk of %u bytes exceeds the %zu bytes left", name, data_size,
                    size_t(size - data));
        return false;
    }

    sound->format.format_tag = read_u16(f);
    sound->format.channels = read_u16(f + 2);
    sound->format.samples_per_second = read_u32(f + 4);
    sound->format.average_bytes_per_second = read_u32(f + 8);
    sound->format.block_align = read_u16(f + 12);
    sound->format.bits_per_sample = read_u16(f + 14);
    sound->format.extra_size = read_u16(f + 16);
    sound->data.assign(bytes + data, bytes + data + data_size);
    return true;
}

bool load_wave(const char *path, SOUND_EFFECT *sound) {
    if (!path) {
        log_warning("sound", "no wave file named");
        return false;
    }
    std::vector<uint8_t> bytes;
    const FILE_READ read = read_whole_file(path, UINT64_MAX, &bytes);
    if (read.status == FILE_CANNOT_OPEN) {
        log_warning("sound", "%s: %s", path, strerror(read.error));
        return false;
    }
    if (read.status != FILE_READ_OK) {
        log_warning("sound", "%s: read error", path);
        return false;
    }
    // An empty file may give a null pointer here; load_wave_memory tests the size first and
    // refuses it without reading.
    return load_wave_memory(bytes.data(), bytes.size(), path, sound);
}
