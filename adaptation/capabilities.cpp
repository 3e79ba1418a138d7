// Which adaptations the library offers per codec: resolution change and frame dropping for
// H.264, neither for HEVC.
#include "vtparamgen.h"

int getH264ResolutionChangeCapabiltiy() {
  return 1;
}
int getHEVCResolutionChangeCapabiltiy() {
  return 0;
}
int getH264AdaptiveDropFrameCapabiltiy() {
  return 1;
}
int getHEVCAdaptiveDropFrameCapabiltiy() {
  return 0;
}
