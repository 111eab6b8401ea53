/*
 * Hands the process arguments to runRecorder() and returns its exit code.
 */
#include "record/run_recorder.hpp"

int main(int argc, char** argv) {
    return quvo::record::runRecorder(argc, argv);
}
