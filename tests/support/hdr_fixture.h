// Radiance HDR files built in memory: any header lines and resolution line, each scanline flat,
// old-style run-length or new-style run-length coded. Used by the image and environment tests,
// the environment benchmark and to seed the HDR fuzz target.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum class HDR_CODING {
    FLAT,    // 4 bytes per pixel
    OLD_RLE, // flat, a pixel repeated by (1, 1, 1, n) runs
    NEW_RLE  // 2, 2, width, then each channel in runs and literal spans
};

struct HDR_FIXTURE {
    int width = 1, height = 1;
    std::vector<uint8_t> rgbe; // width * height * 4, in the file's order
    std::string magic = "#?RADIANCE";
    std::vector<std::string> header = {"FORMAT=32-bit_rle_rgbe"};
    std::string resolution; // empty: "-Y height +X width"
    HDR_CODING coding = HDR_CODING::NEW_RLE;
};

std::vector<uint8_t> encode_hdr(const HDR_FIXTURE &fixture);
// A linear RGB value as the RGBE pixel the format's writers store for it.
void float_to_rgbe(const float rgb[3], uint8_t out[4]);
