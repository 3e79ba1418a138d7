// FFmpeg logs through one process-wide callback; both far-end suites collect what libavcodec
// says at warning level or above during a decode. This is the line such a callback receives,
// formatted as av_log_default_callback would print it, without its trailing line ends.
#ifndef VTPARAMGEN_TESTS_FAR_END_AV_LOG_LINE_H_
#define VTPARAMGEN_TESTS_FAR_END_AV_LOG_LINE_H_

#include <cstdarg>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

namespace far_end {

inline std::string av_log_line(void* avcl, int level, const char* fmt, va_list args) {
  char line[1024];
  int print_prefix = 1;
  va_list copy;
  va_copy(copy, args);
  av_log_format_line2(avcl, level, fmt, copy, line, sizeof line, &print_prefix);
  va_end(copy);
  std::string text(line);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace far_end

#endif  // VTPARAMGEN_TESTS_FAR_END_AV_LOG_LINE_H_
