// Radiance HDR: a text header ("#?RADIANCE" or "#?RGBE", variable lines, an empty line), a
// resolution line, then one scanline per row in the file's order. A scanline is either new-style
// (2, 2, width high, width low, then each of the four channels run-length coded on its own) or
// flat 4-byte pixels in which (1, 1, 1, n) repeats the previous pixel n times, n shifted up a
// byte for each run that directly follows a run (the original, old-style coding).
#include "platform/image/hdr.h"

#include "platform/file.h"
#include "platform/image/image_local.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

enum {
    NEW_RLE_MIN_WIDTH = 8, // narrower and wider scanlines are always flat
    NEW_RLE_MAX_WIDTH = 0x7fff,
    MAX_SIDE = 1 << 20,
    // The most pixels a byte can hold: a new-style run codes 127 pixels of one channel in 2 bytes,
    // so four channels take 8 bytes per 127 pixels. Old-style runs can code more; a file that needs
    // that many is refused rather than given memory its size does not justify.
    PIXELS_PER_BYTE = 16
};
constexpr uint64_t MAX_FILE_SIZE = 1ull << 31;

namespace {

struct CURSOR {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    size_t left() const { return size - at; }
};

// The next line without its '\n' (and a '\r' before it); false when no '\n' remains.
bool next_line(CURSOR &c, std::string_view *line) {
    if (c.left() == 0) return false;
    const void *end = memchr(c.data + c.at, '\n', c.left());
    if (!end) return false;
    const size_t length = (size_t)((const uint8_t *)end - (c.data + c.at));
    *line = std::string_view((const char *)c.data + c.at, length);
    if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
    c.at += length + 1;
    return true;
}

// "[+-]A N" at the start of s: the sign, the axis letter and N (1 to MAX_SIDE), s moved past it.
bool axis_field(std::string_view &s, char *sign, char *axis, int32_t *count) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    if (s.size() < 2 || (s[0] != '+' && s[0] != '-') || (s[1] != 'X' && s[1] != 'Y')) return false;
    *sign = s[0];
    *axis = s[1];
    s.remove_prefix(2);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    int64_t n = 0;
    size_t digits = 0;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9' && n <= MAX_SIDE) n = n * 10 + (s[digits++] - '0');
    if (digits == 0 || n < 1 || n > MAX_SIDE) return false;
    s.remove_prefix(digits);
    *count = (int32_t)n;
    return true;
}

struct LAYOUT {
    int32_t width = 0, height = 0;
    bool bottom_up = false;     // +Y: the file's first row is the picture's bottom
    bool right_to_left = false; // -X
    bool xyz = false;
};

bool read_header(CURSOR &c, LAYOUT *layout, const char *name) {
    std::string_view line;
    if (!next_line(c, &line) || (line != "#?RADIANCE" && line != "#?RGBE"))
        return image_refuse(name, "not a Radiance HDR file (no #?RADIANCE or #?RGBE line)");
    while (true) {
        if (!next_line(c, &line)) return image_refuse(name, "the header has no end (no empty line)");
        if (line.empty()) break;
        constexpr std::string_view FORMAT = "FORMAT=";
        if (line.substr(0, FORMAT.size()) != FORMAT) continue; // comments, EXPOSURE, programs' own lines
        const std::string_view format = line.substr(FORMAT.size());
        if (format == "32-bit_rle_xyze")
            layout->xyz = true;
        else if (format != "32-bit_rle_rgbe")
            return image_refuse(name, "pixel format '%.*s' is not read (32-bit_rle_rgbe or _xyze)", (int)format.size(),
                                format.data());
    }
    if (!next_line(c, &line)) return image_refuse(name, "no resolution line");
    std::string_view s = line;
    char sign[2], axis[2];
    int32_t count[2];
    if (!axis_field(s, &sign[0], &axis[0], &count[0]) || !axis_field(s, &sign[1], &axis[1], &count[1]) ||
        axis[0] == axis[1] || !s.empty())
        return image_refuse(name, "resolution line '%.*s' is not of the form -Y height +X width", (int)line.size(),
                            line.data());
    if (axis[0] != 'Y')
        return image_refuse(name, "resolution '%.*s' stores columns first; only files stored by rows are read",
                            (int)line.size(), line.data());
    layout->height = count[0];
    layout->width = count[1];
    layout->bottom_up = sign[0] == '+';
    layout->right_to_left = sign[1] == '-';
    return true;
}

// One scanline into width RGBE (or XYZE) pixels.
bool read_scanline(CURSOR &c, uint8_t *row, int32_t width, int32_t y, const char *name) {
    const uint8_t *p = c.data + c.at;
    if (width >= NEW_RLE_MIN_WIDTH && width <= NEW_RLE_MAX_WIDTH && c.left() >= 4 && p[0] == 2 && p[1] == 2 &&
        !(p[2] & 0x80)) {
        const int32_t length = p[2] << 8 | p[3];
        if (length != width)
            return image_refuse(name, "scanline %d says it is %d pixels long in an image %d wide", y, length, width);
        c.at += 4;
        for (int channel = 0; channel < 4; channel++)
            for (int32_t x = 0; x < width;) {
                if (c.left() < 1) return image_refuse(name, "scanline %d ends early", y);
                const uint32_t code = c.data[c.at++];
                const bool run = code > 128;
                const uint32_t n = run ? code - 128 : code;
                if (n == 0) return image_refuse(name, "scanline %d holds an empty span", y);
                if (n > (uint32_t)(width - x))
                    return image_refuse(name, "scanline %d: a span of %u passes the end of the row", y, n);
                if (c.left() < (run ? 1 : n)) return image_refuse(name, "scanline %d ends early", y);
                for (uint32_t i = 0; i < n; i++, x++) row[x * 4 + channel] = c.data[run ? c.at : c.at + i];
                c.at += run ? 1 : n;
            }
        return true;
    }
    int shift = 0;
    for (int32_t x = 0; x < width;) {
        if (c.left() < 4) return image_refuse(name, "scanline %d ends early", y);
        p = c.data + c.at;
        c.at += 4;
        if (p[0] == 1 && p[1] == 1 && p[2] == 1) {
            if (x == 0) return image_refuse(name, "scanline %d opens with a repeat", y);
            const uint64_t n = (uint64_t)p[3] << shift;
            if (n > (uint64_t)(width - x))
                return image_refuse(name, "scanline %d: a repeat passes the end of the row", y);
            for (uint64_t i = 0; i < n; i++, x++) memcpy(row + x * 4, row + (x - 1) * 4, 4);
            shift = shift < 32 ? shift + 8 : 32; // any count shifted this far passes the end
        } else {
            memcpy(row + x * 4, p, 4);
            x++;
            shift = 0;
        }
    }
    return true;
}

// XYZ of equal-energy white to linear RGB of the sRGB primaries, white kept white; colours outside
// those primaries are clipped to 0.
constexpr float XYZ_TO_RGB[3][3] = {
    {2.689655f, -1.275862f, -0.413793f},
    {-1.022108f, 1.978287f, 0.043822f},
    {0.061224f, -0.224490f, 1.163265f},
};

} // namespace

bool decode_hdr(HDR_IMAGE *image, const uint8_t *data, size_t size, const char *name) {
    *image = HDR_IMAGE{};
    CURSOR c{data, data ? size : 0};
    LAYOUT layout;
    if (!read_header(c, &layout, name)) return false;
    const uint64_t pixels = (uint64_t)layout.width * (uint64_t)layout.height;
    if (pixels > (uint64_t)c.left() * PIXELS_PER_BYTE)
        return image_refuse(name, "%d x %d pixels cannot be stored in the %zu bytes left", layout.width, layout.height,
                            c.left());
    // The value of each exponent as Radiance decodes it: (mantissa + 0.5) * 2^(exponent - 136).
    float scale[256];
    scale[0] = 0;
    for (int e = 1; e < 256; e++) scale[e] = std::ldexp(1.0f, e - 136);
    std::vector<uint8_t> row((size_t)layout.width * 4);
    std::vector<float> rgb(pixels * 3);
    for (int32_t y = 0; y < layout.height; y++) {
        if (!read_scanline(c, row.data(), layout.width, y, name)) return false;
        float *out = rgb.data() + (size_t)(layout.bottom_up ? layout.height - 1 - y : y) * layout.width * 3;
        for (int32_t x = 0; x < layout.width; x++) {
            const uint8_t *p = row.data() + (size_t)(layout.right_to_left ? layout.width - 1 - x : x) * 4;
            const float f = scale[p[3]];
            float v[3];
            for (int k = 0; k < 3; k++) v[k] = p[3] ? (p[k] + 0.5f) * f : 0.0f;
            for (int k = 0; k < 3; k++)
                out[x * 3 + k] =
                    layout.xyz ? fmaxf(0, XYZ_TO_RGB[k][0] * v[0] + XYZ_TO_RGB[k][1] * v[1] + XYZ_TO_RGB[k][2] * v[2])
                               : v[k];
        }
    }
    image->width = layout.width;
    image->height = layout.height;
    image->rgb = std::move(rgb);
    return true;
}

bool load_hdr(HDR_IMAGE *image, const char *path) {
    *image = HDR_IMAGE{};
    std::vector<uint8_t> bytes;
    const FILE_READ read = read_whole_file(path, MAX_FILE_SIZE, &bytes);
    if (read.status == FILE_CANNOT_OPEN) return image_refuse(path, "cannot open: %s", strerror(read.error));
    if (read.status == FILE_TOO_LARGE)
        return image_refuse(path, "file of %llu bytes is too large", (unsigned long long)read.size);
    if (read.status != FILE_READ_OK) return image_refuse(path, "cannot read the file");
    return decode_hdr(image, bytes.data(), bytes.size(), path);
}
