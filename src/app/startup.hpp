#pragma once

namespace quvo {

// Start-up to shutdown: returns the process's exit code.
int runProgram(int argc, char** argv);

}  // namespace quvo
