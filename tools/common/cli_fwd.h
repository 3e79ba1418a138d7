// CLI11's classes by name only, for the headers that pass them around: the files that register
// options include CLI11 itself, and the rest of the tool compiles without it.
#ifndef VTPARAMGEN_TOOLS_COMMON_CLI_FWD_H_
#define VTPARAMGEN_TOOLS_COMMON_CLI_FWD_H_

namespace CLI {
class App;
class Option;
}  // namespace CLI

#endif  // VTPARAMGEN_TOOLS_COMMON_CLI_FWD_H_
