// vtparamgen h264 / hevc: the parameter sets of a call, in the forms a call's stack takes them:
// hex, an Annex B file, base64, JSON, the SDP attributes of the offer, and the decoder
// configuration record of an MP4 sample entry.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "call_options.h"
#include "commands.h"
#include "escape.h"
#include "vtparamgen.h"

namespace vtptool {
namespace {

using Bytes = std::vector<unsigned char>;

const Unit& unit(const std::vector<Unit>& units, const std::string& name) {
  for (const Unit& u : units) {
    if (name == u.name) return u;
  }
  return units.front();  // every codec writes an SPS and a PPS
}

std::string hex(const Bytes& b, const char* sep) {
  std::string out;
  char d[3];
  for (size_t i = 0; i < b.size(); ++i) {
    std::snprintf(d, sizeof d, "%02x", b[i]);
    if (i) out += sep;
    out += d;
  }
  return out;
}

std::string base64(const Bytes& b) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < b.size(); i += 3) {
    const uint32_t n = (uint32_t{b[i]} << 16) | (i + 1 < b.size() ? uint32_t{b[i + 1]} << 8 : 0) |
                       (i + 2 < b.size() ? uint32_t{b[i + 2]} : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < b.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < b.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// The payload bytes without emulation_prevention_three_byte (each 03 after 00 00 dropped).
Bytes unescape(const Bytes& nal, size_t from, size_t to) {
  Bytes out;
  int zeros = 0;
  for (size_t i = from; i < to && i < nal.size(); ++i) {
    if (zeros >= 2 && nal[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = nal[i] == 0 ? zeros + 1 : 0;
    out.push_back(nal[i]);
  }
  return out;
}

void put16(Bytes* out, size_t v) {
  out->push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
  out->push_back(static_cast<unsigned char>(v & 0xFF));
}

// ISO/IEC 14496-15 AVCDecoderConfigurationRecord ('avcC'), NAL unit lengths of 4 bytes.
Bytes avcc_record(const std::vector<Unit>& units) {
  const Bytes sps = unit(units, "SPS").nal(), pps = unit(units, "PPS").nal();
  Bytes r = {1,          // configurationVersion
             sps[1],     // AVCProfileIndication: profile_idc
             sps[2],     // profile_compatibility: the constraint_set flags byte
             sps[3],     // AVCLevelIndication: level_idc
             0xFF,       // reserved '111111', lengthSizeMinusOne 3
             0xE0 | 1};  // reserved '111', numOfSequenceParameterSets 1
  put16(&r, sps.size());
  r.insert(r.end(), sps.begin(), sps.end());
  r.push_back(1);  // numOfPictureParameterSets
  put16(&r, pps.size());
  r.insert(r.end(), pps.begin(), pps.end());
  // The High profiles (profile_idc 100, 110, 122, 144) carry the chroma and bit-depth fields:
  // 4:2:0, 8 bits, no SPS extensions.
  if (sps[1] == 100 || sps[1] == 110 || sps[1] == 122 || sps[1] == 144) {
    r.push_back(0xFC | 1);  // reserved '111111', chroma_format_idc 1
    r.push_back(0xF8 | 0);  // reserved '11111', bit_depth_luma_minus8 0
    r.push_back(0xF8 | 0);  // reserved '11111', bit_depth_chroma_minus8 0
    r.push_back(0);         // numOfSequenceParameterSetExt
  }
  return r;
}

// ISO/IEC 14496-15 HEVCDecoderConfigurationRecord ('hvcC'), NAL unit lengths of 4 bytes, one
// complete array each of VPS, SPS and PPS (for an 'hvc1' sample entry).
Bytes hvcc_record(const std::vector<Unit>& units) {
  const Bytes vps = unit(units, "VPS").nal(), sps = unit(units, "SPS").nal(),
              pps = unit(units, "PPS").nal();
  // general_profile_space .. general_level_idc: the 12 bytes of the SPS's profile_tier_level
  // (from the byte after sps_temporal_id_nesting_flag), without their emulation prevention.
  const Bytes ptl = unescape(sps, 3, sps.size());
  Bytes r = {1};  // configurationVersion
  r.insert(r.end(), ptl.begin(), ptl.begin() + 12);
  r.push_back(0xF0);  // reserved '1111', min_spatial_segmentation_idc 0 (no VUI) ...
  r.push_back(0x00);  // ... (12 bits)
  r.push_back(0xFC);  // reserved '111111', parallelismType 0 (unknown)
  r.push_back(0xFD);  // reserved '111111', chromaFormat 1 (4:2:0)
  r.push_back(0xF8);  // reserved '11111', bitDepthLumaMinus8 0
  r.push_back(0xF8);  // reserved '11111', bitDepthChromaMinus8 0
  put16(&r, 0);       // avgFrameRate: unspecified
  // constantFrameRate 0, numTemporalLayers 1, temporalIdNested 1, lengthSizeMinusOne 3.
  r.push_back((0u << 6) | (1u << 3) | (1u << 2) | 3u);
  r.push_back(3);  // numOfArrays
  for (const Bytes* nal : {&vps, &sps, &pps}) {
    r.push_back(0x80 | (((*nal)[0] >> 1) & 0x3F));  // array_completeness 1, NAL_unit_type
    put16(&r, 1);                                   // numNalus
    put16(&r, nal->size());
    r.insert(r.end(), nal->begin(), nal->end());
  }
  return r;
}

// RFC 6184 / RFC 7798 SDP attributes of the payload type.
std::string sdp(const ParamSetCall& c, const std::vector<Unit>& units, unsigned pt) {
  std::ostringstream o;
  const Bytes sps = unit(units, "SPS").nal();
  if (c.codec == Codec::kH264) {
    o << "a=rtpmap:" << pt << " H264/90000\n";
    o << "a=fmtp:" << pt << " profile-level-id=" << hex({sps[1], sps[2], sps[3]}, "")
      << ";packetization-mode=1;sprop-parameter-sets=" << base64(sps) << ","
      << base64(unit(units, "PPS").nal()) << "\n";
  } else {
    const Bytes ptl = unescape(sps, 3, sps.size());
    o << "a=rtpmap:" << pt << " H265/90000\n";
    o << "a=fmtp:" << pt << " profile-space=" << (ptl[0] >> 6) << ";profile-id=" << (ptl[0] & 0x1F)
      << ";tier-flag=" << ((ptl[0] >> 5) & 1) << ";level-id=" << static_cast<unsigned>(ptl[11])
      << ";sprop-vps=" << base64(unit(units, "VPS").nal()) << ";sprop-sps=" << base64(sps)
      << ";sprop-pps=" << base64(unit(units, "PPS").nal()) << "\n";
  }
  return o.str();
}

std::string json_strings(const std::vector<std::string>& v, const char* indent) {
  if (v.empty()) return "[]";
  std::string out = "[\n";
  for (size_t i = 0; i < v.size(); ++i) {
    out += std::string(indent) + "  " + json_string(v[i]) + (i + 1 < v.size() ? ",\n" : "\n");
  }
  return out + indent + "]";
}

std::string json(const ParamSetCall& c, const std::vector<Unit>& units,
                 const std::vector<std::string>& log, const std::vector<std::string>& warnings) {
  std::ostringstream o;
  const Bytes sps = unit(units, "SPS").nal();
  o << "{\n  \"codec\": \"" << (c.codec == Codec::kH264 ? "h264" : "hevc") << "\",\n";
  if (c.codec == Codec::kH264) {
    o << "  \"profile_idc\": " << unsigned{sps[1]} << ",\n";
    o << "  \"constraint_set_flags\": [";
    for (int i = 0; i < 6; ++i) o << (i ? ", " : "") << ((sps[2] >> (7 - i)) & 1);
    o << "],\n  \"level_idc\": " << unsigned{sps[3]} << ",\n";
    o << "  \"level\": \"" << h264_level_name(sps[3], (sps[2] & 0x10) != 0) << "\",\n";
  } else {
    const Bytes ptl = unescape(sps, 3, sps.size());
    o << "  \"general_profile_space\": " << (ptl[0] >> 6) << ",\n";
    o << "  \"general_tier_flag\": " << ((ptl[0] >> 5) & 1) << ",\n";
    o << "  \"general_profile_idc\": " << (ptl[0] & 0x1F) << ",\n";
    o << "  \"general_profile_compatibility_flags\": \""
      << hex({ptl[1], ptl[2], ptl[3], ptl[4]}, "") << "\",\n";
    o << "  \"general_level_idc\": " << unsigned{ptl[11]} << ",\n";
    o << "  \"level\": \"" << hevc_level_name(ptl[11]) << "\",\n";
  }
  o << "  \"coded_size\": {\"width\": " << c.coded.width << ", \"height\": " << c.coded.height
    << "},\n";
  o << "  \"cropped_size\": {\"width\": " << c.cropped.width << ", \"height\": " << c.cropped.height
    << "},\n";
  o << "  \"units\": [\n";
  for (size_t i = 0; i < units.size(); ++i) {
    const Unit& u = units[i];
    o << "    {\"type\": \"" << u.name << "\", \"size\": " << u.bytes.size() << ", \"hex\": \""
      << hex(u.bytes, "") << "\", \"base64\": \"" << base64(u.nal()) << "\"}"
      << (i + 1 < units.size() ? ",\n" : "\n");
  }
  o << "  ],\n";
  o << "  \"log\": " << json_strings(log, "  ") << ",\n";
  o << "  \"warnings\": " << json_strings(warnings, "  ") << "\n}\n";
  return o.str();
}

std::string hex_lines(const std::vector<Unit>& units) {
  std::string out;
  for (const Unit& u : units) {
    out += std::string(u.name) + " (" + std::to_string(u.bytes.size()) +
           " bytes): " + hex(u.bytes, " ") + "\n";
  }
  return out;
}

struct ParamSetCommand {
  RunFlags run;
  ParamSetOptions call;
  std::string format;
  std::string output;
  CLI::Option* output_opt = nullptr;
  std::string payload_type = "96";
};

int run_paramsets(const ParamSetCommand& o, Codec codec) {
  const std::string cmd = codec == Codec::kH264 ? "h264" : "hevc";
  const bool to_file = o.output_opt->count() > 0;
  if (to_file && o.output.empty()) {
    throw UsageError{"-o: expected a file name, or - for standard output, got ''"};
  }
  const std::string format = o.format.empty() ? (to_file ? "annexb" : "hex") : o.format;
  const std::string record = codec == Codec::kH264 ? "avcc" : "hvcc";
  if (format != "hex" && format != "annexb" && format != "base64" && format != "json" &&
      format != "sdp" && format != record) {
    throw UsageError{"--format: expected hex, annexb, base64, json, sdp or " + record + " for " +
                     cmd + ", got '" + o.format + "'"};
  }
  const auto pt = parse_u32(o.payload_type);
  if (!pt || *pt > 127) {
    throw UsageError{"--payload-type: expected an RTP payload type, 96 to 127 (decimal), got '" +
                     o.payload_type + "'"};
  }
  Warnings warnings(cmd);
  const ParamSetCall call = resolve_paramset_call(o.call, codec, &warnings);
  if (*pt < 96) {
    warnings.add("--payload-type " + o.payload_type +
                 " is not a dynamic payload type (96 to 127), which H.264 and HEVC need");
  }
  if (warnings.fail_if_strict(o.run)) return kExitUsage;
  warnings.print();
  if (format == "sdp" && codec == Codec::kH264 &&
      call.profile == VENC_DRV_H264_VIDEO_PROFILE_MAIN) {
    // constraint_set0_flag and constraint_set1_flag on profile_idc 77: profile-level-id 4dc0..
    std::cerr << "vtparamgen h264: note: profile-level-id 4dc0.. (Main with constraint_set0 and "
                 "set1) reads as Constrained Baseline to profile-level-id parsers such as "
                 "WebRTC's, although the PPS selects CABAC; see the README on offer and answer\n";
  }

  std::vector<Unit> units;
  std::vector<std::string> log;
  if (format == "json") {
    LogCapture capture;
    units = write_units(call);
    log = capture.lines;
  } else {
    units = write_units(call);
  }

  // Text or bytes. Binary forms go to a terminal as hex unless -o asks for the bytes.
  std::string out;
  bool binary = false;
  if (format == "hex") {
    out = hex_lines(units);
  } else if (format == "base64") {
    for (const Unit& u : units) out += std::string(u.name) + ": " + base64(u.nal()) + "\n";
  } else if (format == "json") {
    out = json(call, units, log, warnings.items());
  } else if (format == "sdp") {
    out = sdp(call, units, *pt);
  } else {
    Bytes bytes;
    if (format == "annexb") {
      for (const Unit& u : units) bytes.insert(bytes.end(), u.bytes.begin(), u.bytes.end());
    } else {
      bytes = codec == Codec::kH264 ? avcc_record(units) : hvcc_record(units);
    }
    if (to_file) {
      out.assign(bytes.begin(), bytes.end());
      binary = true;
    } else if (format == "annexb") {
      out = hex_lines(units);
    } else {
      out = std::string(codec == Codec::kH264 ? "avcC" : "hvcC") + " (" +
            std::to_string(bytes.size()) + " bytes): " + hex(bytes, " ") + "\n";
    }
  }

  if (!to_file || o.output == "-") {
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  std::ofstream file(o.output, binary ? std::ios::binary | std::ios::trunc : std::ios::trunc);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  file.close();
  if (!file) {
    std::cerr << "vtparamgen " << cmd << ": -o: cannot write '" << o.output << "'\n";
    return 1;
  }
  for (const Unit& u : units) std::printf("%s: %zu bytes\n", u.name, u.bytes.size());
  std::printf("wrote %s (%s)\n", o.output.c_str(), format.c_str());
  return 0;
}

Command add_paramset_command(CLI::App& app, Codec codec) {
  auto o = std::make_shared<ParamSetCommand>();
  const bool h264 = codec == Codec::kH264;
  CLI::App* cmd = app.add_subcommand(
      h264 ? "h264" : "hevc",
      h264 ? "write the H.264 SPS and PPS of a call" : "write the HEVC VPS, SPS and PPS of a call");
  add_paramset_options(cmd, &o->call, codec);
  cmd->add_option(
      "--format", o->format,
      std::string("output form: ") +
          (h264 ? "hex, annexb, base64, json, sdp, avcc" : "hex, annexb, base64, json, sdp, hvcc") +
          " (default hex, annexb with -o)");
  o->output_opt = cmd->add_option("-o,--output", o->output,
                                  "write to this file; - for standard output (bytes for annexb "
                                  "and the record, which otherwise print as hex)");
  cmd->add_option("--payload-type", o->payload_type, "RTP payload type of the sdp form")
      ->capture_default_str();
  add_run_flags(cmd, &o->run);
  return {cmd, [o, codec]() { return run_paramsets(*o, codec); }};
}

}  // namespace

Command add_h264_command(CLI::App& app) {
  return add_paramset_command(app, Codec::kH264);
}

Command add_hevc_command(CLI::App& app) {
  return add_paramset_command(app, Codec::kHevc);
}

}  // namespace vtptool
