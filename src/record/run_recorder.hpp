#pragma once

namespace quvo::record {

// The whole recorder, from the command line to the exit code: 0 after a stop by signal or
// duration, 1 when it cannot write, 2 on a bad option.
int runRecorder(int argc, char** argv);

}  // namespace quvo::record
