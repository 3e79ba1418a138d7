#include "paramsets/forms.h"

#include <cstdint>
#include <cstdio>
#include <sstream>

#include "common/escape.h"
#include "common/level_names.h"

namespace vtptool {
namespace {

void put16(Bytes* out, size_t v) {
  out->push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
  out->push_back(static_cast<unsigned char>(v & 0xFF));
}

// ISO/IEC 14496-15 AVCDecoderConfigurationRecord.
Bytes avcc_record(const std::vector<Unit>& units) {
  const Bytes sps = unit_named(units, "SPS").nal(), pps = unit_named(units, "PPS").nal();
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

// ISO/IEC 14496-15 HEVCDecoderConfigurationRecord, one complete array each of VPS, SPS and PPS
// (for an 'hvc1' sample entry).
Bytes hvcc_record(const std::vector<Unit>& units) {
  const Unit& sps_unit = unit_named(units, "SPS");
  const Bytes vps = unit_named(units, "VPS").nal(), sps = sps_unit.nal(),
              pps = unit_named(units, "PPS").nal();
  // general_profile_space .. general_level_idc: the 12 bytes of the SPS's profile_tier_level.
  const Bytes ptl = read_sps(Codec::kHevc, sps_unit).profile_tier_level;
  Bytes r = {1};  // configurationVersion
  r.insert(r.end(), ptl.begin(), ptl.end());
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

std::string json_strings(const std::vector<std::string>& v, const char* indent) {
  if (v.empty()) return "[]";
  std::string out = "[\n";
  for (size_t i = 0; i < v.size(); ++i) {
    out += std::string(indent) + "  " + json_string(v[i]) + (i + 1 < v.size() ? ",\n" : "\n");
  }
  return out + indent + "]";
}

}  // namespace

std::string hex(const Bytes& b, const char* separator) {
  std::string out;
  char d[3];
  for (size_t i = 0; i < b.size(); ++i) {
    std::snprintf(d, sizeof d, "%02x", b[i]);
    if (i) out += separator;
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

std::string hex_lines(const std::vector<Unit>& units) {
  std::string out;
  for (const Unit& u : units) {
    out += std::string(u.name) + " (" + std::to_string(u.bytes.size()) +
           " bytes): " + hex(u.bytes, " ") + "\n";
  }
  return out;
}

std::string base64_lines(const std::vector<Unit>& units) {
  std::string out;
  for (const Unit& u : units) out += std::string(u.name) + ": " + base64(u.nal()) + "\n";
  return out;
}

Bytes annexb(const std::vector<Unit>& units) {
  Bytes bytes;
  for (const Unit& u : units) bytes.insert(bytes.end(), u.bytes.begin(), u.bytes.end());
  return bytes;
}

Bytes decoder_configuration_record(Codec codec, const std::vector<Unit>& units) {
  return codec == Codec::kH264 ? avcc_record(units) : hvcc_record(units);
}

const char* record_name(Codec codec) {
  return codec == Codec::kH264 ? "avcC" : "hvcC";
}

std::string sdp(Codec codec, const std::vector<Unit>& units, unsigned pt) {
  std::ostringstream o;
  const Unit& sps = unit_named(units, "SPS");
  if (codec == Codec::kH264) {
    const Bytes nal = sps.nal();
    o << "a=rtpmap:" << pt << " H264/90000\r\n";
    o << "a=fmtp:" << pt << " profile-level-id=" << hex({nal[1], nal[2], nal[3]}, "")
      << ";packetization-mode=1;sprop-parameter-sets=" << base64(nal) << ","
      << base64(unit_named(units, "PPS").nal()) << "\r\n";
  } else {
    const SpsView v = read_sps(codec, sps);
    o << "a=rtpmap:" << pt << " H265/90000\r\n";
    o << "a=fmtp:" << pt << " profile-space=" << v.profile_space << ";profile-id=" << v.profile_idc
      << ";tier-flag=" << v.tier_flag << ";level-id=" << v.level_idc
      << ";sprop-vps=" << base64(unit_named(units, "VPS").nal())
      << ";sprop-sps=" << base64(sps.nal())
      << ";sprop-pps=" << base64(unit_named(units, "PPS").nal()) << "\r\n";
  }
  return o.str();
}

std::string json_document(Codec codec, const std::vector<Unit>& units,
                          const std::vector<std::string>& log,
                          const std::vector<std::string>& warnings) {
  std::ostringstream o;
  const SpsView v = read_sps(codec, unit_named(units, "SPS"));
  o << "{\n  \"codec\": \"" << (codec == Codec::kH264 ? "h264" : "hevc") << "\",\n";
  if (codec == Codec::kH264) {
    o << "  \"profile_idc\": " << v.profile_idc << ",\n";
    o << "  \"constraint_set_flags\": [";
    for (int i = 0; i < 6; ++i) o << (i ? ", " : "") << ((v.constraint_flags >> (7 - i)) & 1);
    o << "],\n  \"level_idc\": " << v.level_idc << ",\n";
    o << "  \"level\": " << json_string(h264_level_name(v.level_idc, v.level_1b)) << ",\n";
  } else {
    char flags[16];
    std::snprintf(flags, sizeof flags, "%08x", v.profile_compatibility_flags);
    o << "  \"general_profile_space\": " << v.profile_space << ",\n";
    o << "  \"general_tier_flag\": " << v.tier_flag << ",\n";
    o << "  \"general_profile_idc\": " << v.profile_idc << ",\n";
    o << "  \"general_profile_compatibility_flags\": \"" << flags << "\",\n";
    o << "  \"general_level_idc\": " << v.level_idc << ",\n";
    o << "  \"level\": " << json_string(hevc_level_name(v.level_idc)) << ",\n";
  }
  o << "  \"coded_size\": {\"width\": " << v.coded_width << ", \"height\": " << v.coded_height
    << "},\n";
  o << "  \"cropped_size\": {\"width\": " << v.cropped_width << ", \"height\": " << v.cropped_height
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

}  // namespace vtptool
