#include "link/frame_assembler.hpp"
#include "link/frame_decoder.hpp"
namespace quvo {
FrameAssembler::FrameAssembler(Controls& c, ProgramState& s, FrameDecoder& d) : c_(c), s_(s), decoder_(d) {}
void FrameAssembler::onByteReceived(int) {}
}  // namespace quvo
