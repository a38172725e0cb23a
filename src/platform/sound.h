// Sound over SDL_mixer: the effect voices with the loaded "sfx.wav", and the looping background
// sound. Channel 0 carries the background, channels 1 to EFFECT_VOICE_COUNT are the effect
// voices. Nothing here ever stops the program: without an audio device or a sound file every
// call reports its failure and the program runs on silently.
#pragma once

constexpr int EFFECT_VOICE_COUNT = 5;
constexpr const char *EFFECT_FILE = "sfx.wav"; // relative to the working directory

// init_sound_effects results; a source voice that fails gives SOUND_VOICE_FAILED - its slot.
enum {
    SOUND_ENGINE_FAILED = -1, // the SDL audio subsystem cannot start
    SOUND_OUTPUT_FAILED = -2, // the mixer cannot open the output device
    SOUND_LOAD_FAILED = -3,   // EFFECT_FILE cannot be read
    SOUND_VOICE_FAILED = -4,  // -4 to -8: voice channel missing, or the effect's format unplayable
    SOUND_READY = 1,
};

// Opens the output, loads EFFECT_FILE and prepares the effect voices, which stay ready for the
// whole run. On failure everything it started is released again.
int init_sound_effects();
bool sound_play_effect(); // the loaded effect on a free voice; false when none is free or ready

bool sound_play_background(const char *path); // loops until the process ends; replaces the last one

void sound_shutdown(); // releases effects, background and the output
