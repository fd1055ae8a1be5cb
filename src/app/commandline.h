// The program's own command line, answered before anything starts: --help and --version
// print and end the program, an option it does not know ends it with the usage on stderr.
// Files to open and Qt's own options (-platform NAME, -style NAME, ...) pass through.
// Thread contract: the main thread, before the application object exists.
#pragma once

namespace tolvar {

// -1 when the program is to start; otherwise the exit status to end with at once (0 after
// --help or --version, 2 after an unknown option, the usage then on stderr).
int AnswerCommandLine(int argc, char** argv);

}  // namespace tolvar
