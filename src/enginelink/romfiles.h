// Answers to the engine's file questions: where a ROM set archive lies (event 11) and
// what a song's WAV file is called (event 12).
// Thread contract: pure functions except FindRomFile, which changes the process's current
// directory; called inside engine calls, which never overlap.
#pragma once

#include "catalogue/catalogue.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar {

// Writes text and a terminating zero into a buffer of `capacity` bytes. When it does not
// fit, nothing is written and false is returned.
bool CopyToBuffer(unsigned char* buffer, std::int32_t capacity, std::string_view text);

// Makes appDir the current directory (so relative ROM directories resolve against the
// program folder), then tries dir + "/" + name for every ROM directory in order. The first
// existing file wins: its path goes into the buffer and 1 is returned. When none holds it
// and the name is "<set>.zip" of a set the music import found (`sources`: set name ->
// its archive, folder or file), that place is answered when it is still there. Otherwise,
// or when the path would not fit the buffer, 0 is returned and the buffer keeps the bare
// name.
std::int32_t FindRomFile(unsigned char* buffer, std::int32_t capacity, const std::string& appDir,
                         const std::vector<std::string>& romPaths,
                         const SourceMap* sources = nullptr);

// The music import's sources.txt in `libraryDir` as FindRomFile takes it (empty when there
// is none).
SourceMap ReadSourceMap(const std::string& libraryDir);

// WavPath + "/" + set name + the song number in at least four digits + ".wav".
std::string WavFileName(std::string_view wavPath, std::string_view romName, std::int32_t song);

// The name a new recording gets: WavFileName when no file has it, else the first of
// "-2.wav", "-3.wav", ... in its place that is free, so an earlier recording of the same
// song is never written over.
std::string FreeWavFileName(std::string_view wavPath, std::string_view romName, std::int32_t song);

}  // namespace tolvar
