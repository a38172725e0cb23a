// make-demo-data: writes every file the demo reads below one directory (DIR/data/..., DIR/sfx.wav),
// from code and the fonts of a Debian package only. Every step is deterministic: the same build
// writes the same bytes on every run. The steps write relative to the working directory, which
// main makes DIR, so that every path is the one the demo itself uses. Each step logs why it
// failed and returns false.
#pragma once
#include <string>

bool write_sounds();     // data/export.wav, sfx.wav
bool write_font();       // data/arial.ttf
bool write_billboards(); // data/billboard.png, data/billboard2.png
bool write_teapot();     // data/teapot.DAE and its image
bool write_figures();    // the six animated models, as documents and as .DAE.bin
