#include "link/frame_decoder.hpp"
namespace quvo {
FrameDecoder::FrameDecoder(Controls& c, const Clock& clock) : c_(c), clock_(clock) {}
void FrameDecoder::decodeFrame() {}
}  // namespace quvo
