// The render worker's confinement: once entered, the process can use the memory it has,
// its one socket and the descriptors handed over it, and write to its stderr, and nothing
// else: no descriptor read, sought or written otherwise, no file opened, no socket made,
// no program run, no process or thread started, no page made executable. Limits on
// memory, CPU time, files and core dumps come with it.
// Thread contract: called once, by the worker's only thread, before it reads a request.
#pragma once

#include <string>

// A sanitizer's runtime needs more of the system than the worker itself.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOLVAR_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TOLVAR_SANITIZED 1
#endif
#endif

namespace tolvar::engine {

// False, with `why`, when the kernel refused a part of it; the worker must not serve then.
bool enterSandbox(std::string& why);

}  // namespace tolvar::engine
