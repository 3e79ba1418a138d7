#include "inspect/unit.h"

#include <utility>

#include "common/h264_facts.h"
#include "common/hevc_facts.h"
#include "inspect/read.h"

namespace vtptool {
namespace {

void read_syntax(StreamCodec codec, ReadUnit* u, const checks::Syntax* referred) {
  u->syntax = checks::Syntax();
  u->issues.clear();
  if (!u->parameter_set) return;
  const size_t header_bytes = codec == StreamCodec::kH264 ? 1 : 2;
  const char* clause = codec == StreamCodec::kH264 ? "7.4.1" : "7.4.2.1";
  checks::Reader r(checks::rbsp_of(u->nal, header_bytes, clause, &u->issues), &u->syntax,
                   &u->issues);
  if (codec == StreamCodec::kH264) {
    if (u->set == UnitKind::kSps) checks::read_h264_sps(r);
    if (u->set == UnitKind::kPps) checks::read_h264_pps(r, referred);
  } else {
    if (u->set == UnitKind::kVps) checks::read_hevc_vps(r);
    if (u->set == UnitKind::kSps) checks::read_hevc_sps(r);
    if (u->set == UnitKind::kPps) checks::read_hevc_pps(r, referred);
  }
  // The ids it has and refers to.
  const checks::Syntax& s = u->syntax;
  const bool h264 = codec == StreamCodec::kH264;
  switch (u->set) {
    case UnitKind::kVps:
      u->id = s.value_or("vps_video_parameter_set_id", -1);
      break;
    case UnitKind::kSps:
      u->id = s.value_or(h264 ? "seq_parameter_set_id" : "sps_seq_parameter_set_id", -1);
      if (!h264) u->refers = s.value_or("sps_video_parameter_set_id", -1);
      break;
    case UnitKind::kPps:
      u->id = s.value_or(h264 ? "pic_parameter_set_id" : "pps_pic_parameter_set_id", -1);
      u->refers = s.value_or(h264 ? "seq_parameter_set_id" : "pps_seq_parameter_set_id", -1);
      break;
    case UnitKind::kOther:
      break;
  }
}

}  // namespace

UnitKind unit_kind(StreamCodec codec, unsigned type) {
  if (codec == StreamCodec::kH264) {
    return type == kH264NalSps   ? UnitKind::kSps
           : type == kH264NalPps ? UnitKind::kPps
                                 : UnitKind::kOther;
  }
  if (codec != StreamCodec::kHevc) return UnitKind::kOther;
  return type == kHevcNalVps   ? UnitKind::kVps
         : type == kHevcNalSps ? UnitKind::kSps
         : type == kHevcNalPps ? UnitKind::kPps
                               : UnitKind::kOther;
}

const char* kind_name(UnitKind kind) {
  switch (kind) {
    case UnitKind::kVps:
      return "VPS";
    case UnitKind::kSps:
      return "SPS";
    case UnitKind::kPps:
      return "PPS";
    case UnitKind::kOther:
      break;
  }
  return "other";
}

const char* syntax_clause(StreamCodec codec, UnitKind kind) {
  if (codec == StreamCodec::kH264) return kind == UnitKind::kSps ? "7.3.2.1.1" : "7.3.2.2";
  return kind == UnitKind::kVps ? "7.3.2.1" : kind == UnitKind::kSps ? "7.3.2.2.1" : "7.3.2.3.1";
}

ReadUnit read_unit(StreamCodec codec, InputUnit in, const checks::Syntax* referred) {
  ReadUnit u;
  u.offset = in.offset;
  u.nal = std::move(in.nal);
  if (u.nal.empty()) {
    u.kind = "empty";
    u.error = "an empty NAL unit (two start codes in a row)";
    return u;
  }
  if (codec == StreamCodec::kH264) {
    u.nal_unit_type = u.nal[0] & 0x1fu;
    u.kind = h264_nal_unit_type_name(u.nal_unit_type);
  } else if (codec == StreamCodec::kHevc) {
    u.nal_unit_type = (u.nal[0] >> 1) & 0x3fu;
    u.kind = hevc_nal_unit_type_name(u.nal_unit_type);
    if (u.nal.size() < 2) {
      u.kind = "truncated";
      u.error = "a NAL unit of 1 byte: the HEVC NAL unit header has 2";
      return u;
    }
  } else {
    u.kind = "unknown";
    return u;
  }
  u.set = unit_kind(codec, u.nal_unit_type);
  u.parameter_set = u.set != UnitKind::kOther;
  read_syntax(codec, &u, referred);
  return u;
}

void reread_with(StreamCodec codec, const checks::Syntax& referred, ReadUnit* u) {
  read_syntax(codec, u, &referred);
}

std::vector<ReadUnit> read_each(StreamCodec codec, const std::vector<InputUnit>& units) {
  std::vector<ReadUnit> out;
  out.reserve(units.size());
  for (const InputUnit& in : units) out.push_back(read_unit(codec, in));
  return out;
}

}  // namespace vtptool
