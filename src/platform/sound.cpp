#include "platform/sound.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/wave.h"

constexpr int BACKGROUND_CHANNEL = 0;
constexpr double MAX_CONVERTED_BYTES = 256.0 * 1024 * 1024;

// Samples in the output's format, kept alive as long as their chunk.
struct PLAYABLE {
    std::vector<uint8_t> samples;
    Mix_Chunk *chunk = nullptr;
};

static PLAYABLE effect;
static PLAYABLE background;
static bool effect_output_open = false;
static bool background_output_open = false;

static void release(PLAYABLE *p) {
    if (p->chunk) Mix_FreeChunk(p->chunk);
    *p = PLAYABLE{};
}

// With no sound card the ALSA library, which SDL loads, prints its own complaints on stderr
// while SDL probes for a device; the user hears the reason once, from us.
static void ignore_alsa_error(const char *, int, const char *, int, const char *, ...) {}

static void silence_alsa() {
    using ERROR_HANDLER = void (*)(const char *, int, const char *, int, const char *, ...);
    static bool done = false;
    if (done) return;
    done = true;
    void *alsa = dlopen("libasound.so.2", RTLD_NOW);
    if (!alsa) return;
    auto set_handler = reinterpret_cast<int (*)(ERROR_HANDLER)>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set_handler) set_handler(ignore_alsa_error);
}

// Opens SDL's audio and the mixer, or says why not in *why.
static int open_mixer(std::string *why) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        *why = std::string("no audio: ") + SDL_GetError();
        return SOUND_ENGINE_FAILED;
    }
    if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, MIX_DEFAULT_CHANNELS, 2048) != 0) {
        *why = std::string("no audio output: ") + Mix_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return SOUND_OUTPUT_FAILED;
    }
    return SOUND_READY;
}

// Without a driver named in SDL_AUDIODRIVER, a machine with no audio device (a server, a
// container) plays to SDL's dummy driver: every sound path keeps running, and one line says why
// nothing is heard. A driver the user named is used or fails as it is.
static int open_any_mixer() {
    std::string why;
    const bool driver_named = getenv("SDL_AUDIODRIVER") != nullptr;
    if (!driver_named) silence_alsa();
    int opened = open_mixer(&why);
    if (opened != SOUND_READY && !driver_named) {
        SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
        log_warning("sound", "off, nothing will be heard (%s)", why.c_str());
        opened = open_mixer(&why);
    }
    if (opened != SOUND_READY) log_warning("sound", "%s", why.c_str());
    return opened;
}

// At exit the voices stop and their samples are freed, under the mixer's lock, so that its thread
// reads nothing of ours while static storage is destroyed. The output is left open for the process's
// end to close: closing it waits for the audio thread to finish its period, which SDL's dummy driver
// sleeps whole (a buffer's length, about 0.1 s), and there is nothing left to play or flush.
static void stop_voices_at_exit() {
    if (effect_output_open || background_output_open) Mix_HaltChannel(-1);
    release(&effect);
    release(&background);
}

// The effect and background paths each hold their own reference; SDL and the mixer count them.
static int open_output() {
    int opened = open_any_mixer();
    if (opened != SOUND_READY) return opened;
    Mix_AllocateChannels(1 + EFFECT_VOICE_COUNT);
    Mix_ReserveChannels(1); // the background channel is never picked for an effect
    static bool stops_at_exit = false;
    if (!stops_at_exit) stops_at_exit = std::atexit(stop_voices_at_exit) == 0;
    return SOUND_READY;
}

static void close_output() {
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

static bool sdl_sample_format(const WAVE_FORMAT &f, SDL_AudioFormat *out) {
    if (f.format_tag == 1 && f.bits_per_sample == 8)
        *out = AUDIO_U8;
    else if (f.format_tag == 1 && f.bits_per_sample == 16)
        *out = AUDIO_S16LSB;
    else if (f.format_tag == 1 && f.bits_per_sample == 32)
        *out = AUDIO_S32LSB;
    else if (f.format_tag == 3 && f.bits_per_sample == 32)
        *out = AUDIO_F32LSB;
    else
        return false;
    return true;
}

// Converts the samples to the output's format. The limits are those a source voice accepts;
// the size cap keeps a tiny file with an absurd rate from asking for gigabytes.
static bool make_playable(const SOUND_EFFECT &sound, const char *name, PLAYABLE *out) {
    const WAVE_FORMAT &f = sound.format;
    SDL_AudioFormat source_format = 0;
    if (!sdl_sample_format(f, &source_format) || f.channels < 1 || f.channels > 8 || f.samples_per_second < 1000 ||
        f.samples_per_second > 200000) {
        log_warning("sound", "%s: unplayable format (tag %u, %u channels, %u Hz, %u bits)", name, f.format_tag,
                    f.channels, f.samples_per_second, f.bits_per_sample);
        return false;
    }
    int rate = 0, channels = 0;
    Uint16 format = 0;
    Mix_QuerySpec(&rate, &format, &channels);
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, source_format, uint8_t(f.channels), int(f.samples_per_second), format,
                          uint8_t(channels), rate) < 0) {
        log_warning("sound", "%s: cannot convert for the output: %s", name, SDL_GetError());
        return false;
    }
    size_t frame = size_t(f.channels) * (f.bits_per_sample / 8);
    size_t length = sound.data.size() / frame * frame; // whole frames only
    if (length == 0) {
        log_warning("sound", "%s: no whole sample frame to play", name);
        return false;
    }
    if (length * cvt.len_ratio > MAX_CONVERTED_BYTES || length * size_t(cvt.len_mult) > 0x7fffffff) {
        log_warning("sound", "%s: %zu bytes of samples are too long to play", name, length);
        return false;
    }
    out->samples.assign(length * size_t(cvt.len_mult), 0);
    std::copy(sound.data.begin(), sound.data.begin() + length, out->samples.begin());
    cvt.buf = out->samples.data();
    cvt.len = int(length);
    if (cvt.needed && SDL_ConvertAudio(&cvt) != 0) {
        log_warning("sound", "%s: conversion failed: %s", name, SDL_GetError());
        return false;
    }
    out->samples.resize(cvt.needed ? size_t(cvt.len_cvt) : length);
    out->chunk = Mix_QuickLoad_RAW(out->samples.data(), uint32_t(out->samples.size()));
    return out->chunk != nullptr;
}

static int effects_failed(int result) {
    release(&effect);
    close_output();
    return result;
}

int init_sound_effects() {
    if (effect_output_open) return SOUND_READY;
    int opened = open_output();
    if (opened != SOUND_READY) return opened;
    SOUND_EFFECT sound;
    if (!load_wave(EFFECT_FILE, &sound)) return effects_failed(SOUND_LOAD_FAILED);
    // A voice is a mixer channel playing the effect's samples in the output format: an
    // unplayable format fails the first voice, a missing channel the voice it should carry.
    if (!make_playable(sound, EFFECT_FILE, &effect)) return effects_failed(SOUND_VOICE_FAILED);
    int channels = Mix_AllocateChannels(-1);
    for (int slot = 0; slot < EFFECT_VOICE_COUNT; slot++)
        if (1 + slot >= channels) {
            log_warning("sound", "effect voice %d has no mixer channel", slot);
            return effects_failed(SOUND_VOICE_FAILED - slot);
        }
    effect_output_open = true;
    return SOUND_READY;
}

bool sound_play_effect() { return effect_output_open && Mix_PlayChannel(-1, effect.chunk, 0) >= 0; }

bool sound_play_background(const char *path) {
    SOUND_EFFECT sound;
    if (!load_wave(path, &sound)) return false;
    if (!background_output_open) {
        if (open_output() != SOUND_READY) return false;
        background_output_open = true;
    }
    Mix_HaltChannel(BACKGROUND_CHANNEL);
    release(&background);
    if (!make_playable(sound, path, &background)) return false;
    if (Mix_PlayChannel(BACKGROUND_CHANNEL, background.chunk, -1) < 0) {
        log_warning("sound", "%s: %s", path, Mix_GetError());
        return false;
    }
    return true;
}

void sound_shutdown() {
    if (effect_output_open || background_output_open) Mix_HaltChannel(-1);
    release(&effect);
    release(&background);
    if (effect_output_open) close_output();
    if (background_output_open) close_output();
    effect_output_open = background_output_open = false;
}
