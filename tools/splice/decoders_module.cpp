// The tool's side of the decoders' module (decoders.h): found beside the executable in the build
// tree, or in the library folder's vtparamgen/ once installed, and loaded when splice first
// decodes.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "common/commands.h"
#include "splice/decoders.h"

namespace vtptool::splice {
namespace {

using DecodeFn = void (*)(const char*, int, const std::vector<uint8_t>*, Decoded*);
using DecodePairFn = void (*)(const char*, int, const std::vector<uint8_t>*,
                              const std::vector<uint8_t>*, DecodedPair*);
using LogFn = void (*)(int);

struct Module {
  DecodeFn decode = nullptr;
  DecodePairFn decode_pair = nullptr;
  LogFn log = nullptr;
};

Module& module() {
  static Module m;
  return m;
}

std::string executable_folder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string s(path, static_cast<size_t>(n));
  const size_t slash = s.rfind('/');
  return slash == std::string::npos ? "." : s.substr(0, slash);
}

}  // namespace

void load_decoders() {
  Module& m = module();
  if (m.decode != nullptr) return;
  const std::string folder = executable_folder();
  const std::string name = "libvtparamgen_splice_decoders.so";
  std::string errors;
  for (const std::string& path :
       {folder + "/" + name, folder + "/../" VTPARAMGEN_LIBDIR "/vtparamgen/" + name}) {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
      const char* e = dlerror();
      errors += std::string("; ") + (e != nullptr ? e : path.c_str());
      continue;
    }
    m.decode = reinterpret_cast<DecodeFn>(dlsym(h, "vtparamgen_splice_decode"));
    m.decode_pair = reinterpret_cast<DecodePairFn>(dlsym(h, "vtparamgen_splice_decode_pair"));
    m.log = reinterpret_cast<LogFn>(dlsym(h, "vtparamgen_splice_collect_log"));
    if (m.decode != nullptr && m.decode_pair != nullptr && m.log != nullptr) return;
    errors += "; " + path + " lacks the decoders' entry points";
    m.decode = nullptr;
  }
  throw UsageError{"cannot load the decoders' module (libavcodec, OpenH264, libde265)" + errors};
}

std::vector<std::string> decoder_names(StreamCodec codec) {
  if (codec == StreamCodec::kHevc) return {"FFmpeg", "libde265"};
  return {"FFmpeg", "OpenH264"};
}

void collect_ffmpeg_log(bool on) {
  load_decoders();
  module().log(on ? 1 : 0);
}

Decoded decode(const std::string& decoder, StreamCodec codec, const std::vector<uint8_t>& stream) {
  load_decoders();
  Decoded out;
  module().decode(decoder.c_str(), codec == StreamCodec::kHevc ? 1 : 0, &stream, &out);
  return out;
}

DecodedPair decode_pair(const std::string& decoder, StreamCodec codec,
                        const std::vector<uint8_t>& encoder, const std::vector<uint8_t>& spliced) {
  load_decoders();
  DecodedPair out;
  module().decode_pair(decoder.c_str(), codec == StreamCodec::kHevc ? 1 : 0, &encoder, &spliced,
                       &out);
  return out;
}

std::string hex(const std::array<uint8_t, 16>& md5) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : md5) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

}  // namespace vtptool::splice
