// vtparamgen h264 / hevc: the parameter sets of a call, as hex or as one Annex B file.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "args.h"
#include "commands.h"
#include "vtparamgen.h"

namespace vtptool {
namespace {

struct Unit {
  const char* name;
  std::vector<unsigned char> bytes;
};

template <typename Write>
Unit make_unit(const char* name, size_t capacity, Write write) {
  std::vector<unsigned char> buf(capacity);
  __VENC_DRV_PARAM_BS_BUF_T bs{};
  bs.buffer = buf.data();
  int size = 0;
  write(&bs, &size);
  buf.resize(static_cast<size_t>(size));
  return {name, std::move(buf)};
}

void print_hex(const std::vector<Unit>& units) {
  for (const Unit& u : units) {
    std::printf("%s (%zu bytes):", u.name, u.bytes.size());
    for (unsigned char b : u.bytes) std::printf(" %02x", b);
    std::printf("\n");
  }
}

int emit(const std::vector<Unit>& units, const std::string& path) {
  if (path.empty()) {
    print_hex(units);
    return 0;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const Unit& u : units) {
    out.write(reinterpret_cast<const char*>(u.bytes.data()),
              static_cast<std::streamsize>(u.bytes.size()));
  }
  out.close();
  if (!out) {
    std::cerr << "vtparamgen: cannot write " << path << "\n";
    return 1;
  }
  for (const Unit& u : units) std::printf("%s: %zu bytes\n", u.name, u.bytes.size());
  std::printf("wrote %s\n", path.c_str());
  return 0;
}

struct ParamSetOptions {
  std::string profile = "baseline";  // H.264 only
  std::string level = "3.1";
  std::string size = "640x480";
  bool swap = false;
  std::string output;
};

void add_common(CLI::App* cmd, ParamSetOptions* o) {
  cmd->add_option("--level", o->level, "level name, or the driver's value (e.g. 0x1)")
      ->capture_default_str();
  cmd->add_option("--size", o->size, "picture size WxH")->capture_default_str();
  cmd->add_flag("--swap", o->swap, "pass the size as (height, width) with the swap flag 1");
  cmd->add_option("-o,--output", o->output, "write one Annex B file instead of hex");
}

// The writer's (first, second, swap) arguments for the requested picture: with --swap the glue
// hands the dimensions over as (height, width).
struct PictureArgs {
  unsigned first, second, swap;
};

PictureArgs picture_args(const ParamSetOptions& o) {
  const auto s = parse_size(o.size);
  if (!s)
    throw UsageError{"--size: expected WxH with two unsigned 32-bit numbers, got '" + o.size + "'"};
  return o.swap ? PictureArgs{s->height, s->width, 1} : PictureArgs{s->width, s->height, 0};
}

}  // namespace

Command add_h264_command(CLI::App& app) {
  auto o = std::make_shared<ParamSetOptions>();
  CLI::App* cmd = app.add_subcommand("h264", "write the H.264 SPS and PPS of a call");
  cmd->add_option("--profile", o->profile, "baseline, main, high, or the driver's value")
      ->capture_default_str();
  add_common(cmd, o.get());
  return {cmd, [o]() {
            const auto profile = parse_h264_profile(o->profile);
            if (!profile)
              throw UsageError{"--profile: expected baseline, main, high or a number, got '" +
                               o->profile + "'"};
            const auto level = parse_h264_level(o->level);
            if (!level)
              throw UsageError{"--level: expected 1, 1b, 1.1 ... 4.1 or a number, got '" +
                               o->level + "'"};
            const PictureArgs pic = picture_args(*o);
            const auto p = static_cast<__VENC_DRV_H264_VIDEO_PROFILE_T>(*profile);
            const auto l = static_cast<__VENC_DRV_VIDEO_LEVEL_T>(*level);
            std::vector<Unit> units;
            units.push_back(make_unit("SPS", VTPARAMGEN_H264_SPS_MAX_SIZE, [&](auto* bs, int* n) {
              H264_EncodeSPS_SW(p, l, pic.first, pic.second, pic.swap, bs, n);
            }));
            units.push_back(make_unit("PPS", VTPARAMGEN_H264_PPS_SIZE,
                                      [&](auto* bs, int* n) { H264_EncodePPS_SW(p, bs, n); }));
            return emit(units, o->output);
          }};
}

Command add_hevc_command(CLI::App& app) {
  auto o = std::make_shared<ParamSetOptions>();
  CLI::App* cmd = app.add_subcommand("hevc", "write the HEVC VPS, SPS and PPS of a call");
  add_common(cmd, o.get());
  return {cmd, [o]() {
            const auto level = parse_hevc_level(o->level);
            if (!level)
              throw UsageError{
                  "--level: expected 1, 2, 2.1, 3, 3.1, 4, 4.1, 5, 5.1, 6 or a number, got '" +
                  o->level + "'"};
            const PictureArgs pic = picture_args(*o);
            const auto l = static_cast<__VENC_DRV_VIDEO_LEVEL_T>(*level);
            std::vector<Unit> units;
            units.push_back(make_unit("VPS", VTPARAMGEN_HEVC_VPS_SIZE,
                                      [&](auto* bs, int* n) { HEVC_EncodeVPS_SW(l, bs, n); }));
            units.push_back(make_unit("SPS", VTPARAMGEN_HEVC_SPS_MAX_SIZE, [&](auto* bs, int* n) {
              HEVC_EncodeSPS_SW(l, pic.first, pic.second, pic.swap, bs, n);
            }));
            units.push_back(make_unit("PPS", VTPARAMGEN_HEVC_PPS_SIZE,
                                      [&](auto* bs, int* n) { HEVC_EncodePPS_SW(bs, n); }));
            return emit(units, o->output);
          }};
}

}  // namespace vtptool
