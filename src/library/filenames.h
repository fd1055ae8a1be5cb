// File names as the import and the tag readers see them: the extension, the name without
// it, the last part of a path, and whether a name is one of the music formats'.
// Thread contract: pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace tolvar::library {

// Lower-case extension without the dot ("" when none). A dot before the last '/' or '\'
// belongs to a folder, not to the file.
std::string ExtensionOf(std::string_view name);

// A file name without its last "." and what follows; a name whose only dot leads keeps it.
// Meant for names without folders: a dot in a folder counts here.
std::string StripExtension(const std::string& name);

// What follows the last '/' or '\' (the whole path when there is none).
std::string BaseName(const std::string& path);

// dir + "/" + name, without doubling a '/' that dir ends in; name alone when dir is "".
std::string JoinPath(const std::string& dir, const std::string& name);

// ASCII letters to lower case; other bytes (UTF-8 included) stay as they are.
std::string LowerAscii(std::string s);

// True when the file name's extension is one of the music formats (case-insensitive):
// nsf nsfe gbs spc vgm vgz hes kss ay sap gym sid, and the AdLib formats'. Used only to skip
// reading obvious non-music.
bool HasMusicExtension(std::string_view fileName);

// True when a lower-case extension is one of the DOS AdLib music formats' ("rad", "d00",
// "imf", "hsc"...): formats without a signature are told by it.
bool IsAdLibExtension(std::string_view ext);

}  // namespace tolvar::library
