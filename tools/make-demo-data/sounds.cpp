// The two sounds of the demo, synthesised: a soft chord pad that loops without a seam, and a
// camera-shutter click for the effect voice.
#include "make_demo_data.h"
#include "random.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/file.h"

static const double PI = 3.14159265358979323846;

// 16-bit PCM RIFF/WAVE with a 16-byte "fmt " chunk; samples interleaved by channel.
static bool write_wave(const std::string &path, int rate, int channels, const std::vector<int16_t> &samples) {
    std::vector<uint8_t> bytes;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++) bytes.push_back(uint8_t(v >> (8 * i)));
    };
    auto put16 = [&](uint32_t v) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    };
    auto tag = [&](const char *t) { bytes.insert(bytes.end(), t, t + 4); };
    const uint32_t data_size = uint32_t(samples.size() * 2);
    tag("RIFF");
    put32(4 + 8 + 16 + 8 + data_size);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1); // PCM
    put16(uint32_t(channels));
    put32(uint32_t(rate));
    put32(uint32_t(rate * channels * 2));
    put16(uint32_t(channels * 2));
    put16(16);
    tag("data");
    put32(data_size);
    for (int16_t s : samples) put16(uint16_t(s));
    return write_whole_file(path.c_str(), bytes.data(), bytes.size(), "make-demo-data");
}

// Scales the mix so that its loudest sample reaches peak (of full scale) and rounds to 16 bits.
static std::vector<int16_t> to_pcm(const std::vector<double> &mix, double peak) {
    double loudest = 1e-9;
    for (double s : mix) loudest = std::max(loudest, std::fabs(s));
    std::vector<int16_t> pcm(mix.size());
    for (size_t i = 0; i < mix.size(); i++) pcm[i] = int16_t(std::lround(mix[i] / loudest * peak * 32767.0));
    return pcm;
}

// The background loop. Every partial completes a whole number of cycles in the loop and every
// envelope is periodic with it, so the last sample runs on into the first. Phases are computed
// from integer sample counts, so the loop is exact however long it plays.
static const int PAD_RATE = 22050;
static const int PAD_SECONDS = 12;
static const int PAD_TABLE = 4096;

struct PAD_CHORD {
    double notes[5]; // Hz; 0 ends the list
};

static const PAD_CHORD PAD_CHORDS[] = {
    {{130.81, 196.00, 246.94, 329.63, 392.00}}, // C major 7
    {{110.00, 164.81, 196.00, 261.63, 329.63}}, // A minor 7
    {{87.31, 130.81, 164.81, 220.00, 261.63}},  // F major 7
    {{98.00, 146.83, 246.94, 293.66, 329.63}},  // G 6
};

// Weight of chord segment `index` at loop time t: flat over its segment, raised-cosine crossfades
// of one second into its neighbours; the weights of all segments always add up to 1.
static double chord_weight(double t, int index, double segment) {
    const double loop = segment * 4;
    double tau = std::fmod(t - index * segment + loop + 0.5, loop) - 0.5; // in [-0.5, loop - 0.5)
    if (tau < 0.5) return std::pow(std::sin(PI * 0.5 * (tau + 0.5)), 2);
    if (tau < segment - 0.5) return 1;
    if (tau < segment + 0.5) return std::pow(std::cos(PI * 0.5 * (tau - segment + 0.5)), 2);
    return 0;
}

static std::vector<int16_t> background_loop() {
    RANDOM random{0x5eed1u};
    // One period of a soft, string-like wave: a few harmonics falling off steeply.
    std::vector<double> table(PAD_TABLE + 1);
    double phases[7];
    for (double &p : phases) p = random.uniform() * 2 * PI;
    for (int i = 0; i <= PAD_TABLE; i++) {
        double x = double(i) / PAD_TABLE, v = 0;
        for (int h = 1; h <= 7; h++) v += std::sin(2 * PI * h * x + phases[h - 1]) / std::pow(h, 1.6);
        table[i] = v;
    }
    const int64_t length = int64_t(PAD_RATE) * PAD_SECONDS;
    const double segment = PAD_SECONDS / 4.0;
    std::vector<double> mix(size_t(length) * 2, 0.0);
    for (int c = 0; c < 4; c++) {
        for (int n = 0; n < 5 && PAD_CHORDS[c].notes[n] > 0; n++) {
            const double gain = n == 0 ? 1.0 : 0.7 - 0.06 * n;
            // Two voices per ear, detuned by a whole number of cycles per loop, slowly beating.
            static const int detune[4] = {-1, 0, 0, 1}; // cycles per loop; voices 0, 2 left, 1, 3 right
            for (int voice = 0; voice < 4; voice++) {
                const int64_t cycles = std::llround(PAD_CHORDS[c].notes[n] * PAD_SECONDS) + detune[voice];
                const int64_t offset = int64_t(random.uniform() * double(length));
                const size_t ear = voice & 1;
                for (int64_t i = 0; i < length; i++) {
                    const double t = double(i) / PAD_RATE;
                    const double w = chord_weight(t, c, segment);
                    if (w == 0) continue;
                    const int64_t phase = (cycles * (i + offset)) % length;
                    const double position = double(phase) * PAD_TABLE / double(length);
                    const int k = int(position);
                    const double f = position - k;
                    const double v = table[k] + (table[k + 1] - table[k]) * f;
                    mix[size_t(i) * 2 + ear] += gain * w * v;
                }
            }
        }
    }
    // A slow swell, twice per loop.
    for (int64_t i = 0; i < length; i++) {
        const double swell = 0.85 + 0.15 * std::sin(2 * PI * 2 * double(i) / double(length));
        mix[size_t(i) * 2] *= swell;
        mix[size_t(i) * 2 + 1] *= swell;
    }
    return to_pcm(mix, 0.45);
}

// A camera shutter: the curtain's sharp click, a short mechanical ring and a thump, then the
// second curtain closing a little later and softer.
static const int SFX_RATE = 44100;

static void add_click(std::vector<double> &mix, RANDOM &random, double start, double level, double ring_hz) {
    const size_t first = size_t(start * SFX_RATE);
    double previous = 0;
    for (size_t i = first; i < mix.size(); i++) {
        const double t = double(i - first) / SFX_RATE;
        const double noise = random.uniform() * 2 - 1;
        const double bright = noise - previous; // first difference: a crisp, high-passed burst
        previous = noise;
        double v = bright * std::exp(-t / 0.0035);
        v += 0.6 * std::sin(2 * PI * ring_hz * t) * std::exp(-t / 0.012);
        v += 0.8 * std::sin(2 * PI * 140 * t) * std::exp(-t / 0.02);
        mix[i] += level * v;
    }
}

static std::vector<int16_t> shutter_click() {
    RANDOM random{0xc1ecu};
    std::vector<double> mix(size_t(SFX_RATE * 0.3), 0.0);
    add_click(mix, random, 0.0, 1.0, 3200);
    add_click(mix, random, 0.11, 0.6, 2600);
    return to_pcm(mix, 0.8);
}

bool write_sounds() {
    const bool loop = write_wave("data/export.wav", PAD_RATE, 2, background_loop());
    const bool effect = write_wave("sfx.wav", SFX_RATE, 1, shutter_click());
    return loop && effect;
}
