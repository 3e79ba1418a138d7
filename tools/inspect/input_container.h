// Containers through FFmpeg's libavformat (input_container.cpp). Internal to inspect/input*.cpp.
#ifndef VTPARAMGEN_TOOLS_INSPECT_INPUT_CONTAINER_H_
#define VTPARAMGEN_TOOLS_INSPECT_INPUT_CONTAINER_H_

#include <string>
#include <vector>

#include "inspect/input.h"

namespace vtptool::input_detail {

struct Digest;

// Reads the input as a container when libavformat's probe of its first bytes (`head`, already
// read from `fd`) names one: false when it does not (nothing is read then). Otherwise fills
// `digest` and `plan` (its groups, or its error), and sets `read_error` when the file could not
// be read.
bool read_container(const std::string& path, int fd, const std::vector<uint8_t>& head,
                    StreamCodec forced, Digest* digest, InputPlan* plan, std::string* read_error);

}  // namespace vtptool::input_detail

#endif  // VTPARAMGEN_TOOLS_INSPECT_INPUT_CONTAINER_H_
