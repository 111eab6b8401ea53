/*
 * Passes the arguments to runProgram and exits with its result.
 */
#include "app/startup.hpp"

int main(int argc, char** argv) {
    return quvo::runProgram(argc, argv);
}
