// Saving the capture pass's picture: with a directory set, every capture is written there as
// the next numbered PNG ("capture-0001.png", "capture-0002.png", ... counted from 1 in each run,
// replacing files of those names), right side up and opaque. Without one, captures are drawn and
// not kept. Nothing is printed on stdout; each capture says in one line on stderr (through the log)
// where it went, or that it was drawn and how to keep the next, or why it could not be saved.
#pragma once

void set_capture_directory(const char *directory); // null or "": captures are not saved
// Reads the bound capture target (CAPTURE_SIZE square) and writes the next file.
void capture_save();
