#include "hdr_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

static void code_channel(std::vector<uint8_t> &out, const std::vector<uint8_t> &values) {
    const size_t n = values.size();
    for (size_t x = 0; x < n;) {
        size_t run = 1;
        while (x + run < n && run < 127 && values[x + run] == values[x]) run++;
        if (run >= 3) {
            out.push_back((uint8_t)(128 + run));
            out.push_back(values[x]);
            x += run;
            continue;
        }
        // A literal span up to the next run of three or more.
        size_t span = 0;
        while (x + span < n && span < 128) {
            const size_t at = x + span;
            if (at + 2 < n && values[at] == values[at + 1] && values[at] == values[at + 2]) break;
            span++;
        }
        out.push_back((uint8_t)span);
        out.insert(out.end(), values.begin() + (long)x, values.begin() + (long)(x + span));
        x += span;
    }
}

std::vector<uint8_t> encode_hdr(const HDR_FIXTURE &f) {
    std::string text = f.magic + "\n";
    for (const std::string &line : f.header) text += line + "\n";
    text += "\n";
    text += f.resolution.empty() ? "-Y " + std::to_string(f.height) + " +X " + std::to_string(f.width) : f.resolution;
    text += "\n";
    std::vector<uint8_t> out(text.begin(), text.end());
    for (int y = 0; y < f.height; y++) {
        const uint8_t *row = f.rgbe.data() + (size_t)y * f.width * 4;
        if (f.coding == HDR_CODING::NEW_RLE) {
            out.insert(out.end(), {2, 2, (uint8_t)(f.width >> 8), (uint8_t)(f.width & 255)});
            for (int c = 0; c < 4; c++) {
                std::vector<uint8_t> values;
                for (int x = 0; x < f.width; x++) values.push_back(row[x * 4 + c]);
                code_channel(out, values);
            }
            continue;
        }
        for (int x = 0; x < f.width;) {
            out.insert(out.end(), row + x * 4, row + x * 4 + 4);
            int repeat = 0;
            while (f.coding == HDR_CODING::OLD_RLE && x + 1 + repeat < f.width && repeat < 255 &&
                   memcmp(row + (x + 1 + repeat) * 4, row + x * 4, 4) == 0)
                repeat++;
            if (repeat > 0) out.insert(out.end(), {1, 1, 1, (uint8_t)repeat});
            x += 1 + repeat;
        }
    }
    return out;
}

void float_to_rgbe(const float rgb[3], uint8_t out[4]) {
    const float v = std::max(rgb[0], std::max(rgb[1], rgb[2]));
    if (v < 1e-32f) {
        memset(out, 0, 4);
        return;
    }
    int e = 0;
    const float m = frexpf(v, &e) * 256.0f / v;
    for (int k = 0; k < 3; k++) out[k] = (uint8_t)std::max(0.0f, rgb[k] * m);
    out[3] = (uint8_t)(e + 128);
}
