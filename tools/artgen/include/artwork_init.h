// The built-in pictures as Qt resources: ":/artwork/digits.bmp", ":/artwork/level.bmp",
// ":/artwork/icons.bmp", ":/artwork/NAME_up.png" and so on. Call from any thread before
// the first use, or not at all: linking tolvar_artwork already registers them.
#pragma once

// Registers the embedded pictures with Qt's resource system; calling it again does
// nothing more.
void tolvarInitArtwork();
