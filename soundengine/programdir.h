// The folder of the running executable (the program folder), with a trailing '/'.
// Thread contract: pure function, any thread.
#pragma once

#include <string>

namespace tolvar::engine {

std::string programFolder();

}  // namespace tolvar::engine
