// The render worker's confinement: once entered, the process can use the memory it has,
// its one socket and the descriptors handed over it, and nothing else: no file can be
// opened, no socket made, no program run, no process or thread started, no page made
// executable. Limits on memory, CPU time, files and core dumps come with it.
// Thread contract: called once, by the worker's only thread, before it reads a request.
#pragma once

#include <string>

namespace tolvar::engine {

// False, with `why`, when the kernel refused a part of it; the worker must not serve then.
bool enterSandbox(std::string& why);

}  // namespace tolvar::engine
