// A stream's slices followed one NAL unit at a time (slices.h): the parameter sets kept by id as
// the checker reads them, each slice read under the ones it activates, the rules across slices,
// and the pictures they make.
#include "inspect/slices.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "inspect/check.h"
#include "inspect/rules.h"

namespace vtptool {
namespace {

using checks::Issue;
using checks::Reader;
using checks::Syntax;

unsigned h264_type(const std::vector<uint8_t>& nal) {
  return nal.empty() ? 0 : nal[0] & 0x1fu;
}
unsigned hevc_type(const std::vector<uint8_t>& nal) {
  return nal.empty() ? 0 : (nal[0] >> 1) & 0x3fu;
}
size_t header_bytes(StreamCodec codec) {
  return codec == StreamCodec::kHevc ? 2 : 1;
}

// The RBSP of the first `limit` bytes of a NAL unit after its `header` bytes, every
// emulation_prevention_three_byte dropped, into `out` (whose room is kept from slice to slice).
// The unit's byte pattern itself is checked with its NAL unit header, not here.
void rbsp_prefix(const std::vector<uint8_t>& nal, size_t header, size_t limit,
                 std::vector<uint8_t>* out) {
  const size_t end = std::min(nal.size(), limit);
  out->resize(end > header ? end - header : 0);
  uint8_t* o = out->data();
  size_t n = 0, zeros = 0;
  for (size_t i = header; i < end; ++i) {
    const uint8_t b = nal[i];
    if (zeros >= 2 && b == 3) {
      zeros = 0;
      continue;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    o[n++] = b;
  }
  out->resize(n);
}

// Exp-Golomb codes read ahead of a slice header (the ids that name its parameter sets), from
// the RBSP's first bytes; nullopt when they run out.
class Ahead {
 public:
  explicit Ahead(const std::vector<uint8_t>& rbsp) : b_(rbsp) {}
  std::optional<uint64_t> bit() {
    if (pos_ >= 8 * b_.size()) return std::nullopt;
    const uint64_t v = (unsigned{b_[pos_ >> 3]} >> (7 - (pos_ & 7))) & 1u;
    ++pos_;
    return v;
  }
  std::optional<uint64_t> ue() {
    unsigned zeros = 0;
    for (;;) {
      const auto b = bit();
      if (!b) return std::nullopt;
      if (*b == 1) break;
      if (++zeros > 31) return std::nullopt;
    }
    uint64_t suffix = 0;
    for (unsigned i = 0; i < zeros; ++i) {
      const auto b = bit();
      if (!b) return std::nullopt;
      suffix = (suffix << 1) | *b;
    }
    return ((uint64_t{1} << zeros) - 1) + suffix;
  }

 private:
  const std::vector<uint8_t>& b_;
  size_t pos_ = 0;
};

// A parameter set read with the checker's own reading; `sps` is what an H.264 or HEVC PPS
// refers to.
Syntax read_set(StreamCodec codec, unsigned type, const std::vector<uint8_t>& nal,
                const Syntax* sps) {
  Syntax s;
  std::vector<Issue> issues;  // inspect's unit listing reports them
  Reader r(checks::rbsp_of(nal, header_bytes(codec), "", &issues), &s, &issues);
  if (codec == StreamCodec::kH264) {
    if (type == 7) checks::read_h264_sps(r);
    if (type == 8) checks::read_h264_pps(r, sps);
  } else {
    if (type == 32) checks::read_hevc_vps(r);
    if (type == 33) checks::read_hevc_sps(r);
    if (type == 34) checks::read_hevc_pps(r, sps);
  }
  return s;
}

// The PPS id a slice names (pic_parameter_set_id, slice_pic_parameter_set_id), read ahead of
// the header that needs the PPS, from `rbsp`, the start of the slice's RBSP.
std::optional<int64_t> slice_pps_id(StreamCodec codec, const std::vector<uint8_t>& nal,
                                    const std::vector<uint8_t>& rbsp) {
  Ahead a(rbsp);
  if (codec == StreamCodec::kH264) {
    if (!a.ue() || !a.ue()) return std::nullopt;  // first_mb_in_slice, slice_type
  } else {
    if (!a.bit()) return std::nullopt;  // first_slice_segment_in_pic_flag
    const unsigned type = hevc_type(nal);
    if (type >= 16 && type <= 23 && !a.bit()) return std::nullopt;  // no_output_of_prior_pics_flag
  }
  const auto id = a.ue();
  if (!id) return std::nullopt;
  return static_cast<int64_t>(*id);
}

const char* hevc_type_name(unsigned t) {
  static constexpr const char* kNames[] = {
      "TRAIL_N",     "TRAIL_R",     "TSA_N",       "TSA_R",       "STSA_N",      "STSA_R",
      "RADL_N",      "RADL_R",      "RASL_N",      "RASL_R",      "RSV_VCL_N10", "RSV_VCL_R11",
      "RSV_VCL_N12", "RSV_VCL_R13", "RSV_VCL_N14", "RSV_VCL_R15", "BLA_W_LP",    "BLA_W_RADL",
      "BLA_N_LP",    "IDR_W_RADL",  "IDR_N_LP",    "CRA_NUT"};
  return t < sizeof kNames / sizeof kNames[0] ? kNames[t] : "reserved";
}

const char* slice_type_name(StreamCodec codec, int64_t t) {
  if (codec == StreamCodec::kHevc) return t == 0 ? "B" : t == 1 ? "P" : t == 2 ? "I" : "?";
  switch (t % 5) {
    case 0:
      return "P";
    case 1:
      return "B";
    case 2:
      return "I";
    case 3:
      return "SP";
    default:
      return "SI";
  }
}

}  // namespace

Syntax read_parameter_set(StreamCodec codec, const std::vector<uint8_t>& nal, const Syntax* sps) {
  if (nal.empty()) return Syntax();
  return read_set(codec, codec == StreamCodec::kH264 ? h264_type(nal) : hevc_type(nal), nal, sps);
}

bool is_slice(StreamCodec codec, const std::vector<uint8_t>& nal) {
  if (nal.empty()) return false;
  if (codec == StreamCodec::kH264) {
    const unsigned t = h264_type(nal);
    return t == 1 || t == 5;
  }
  if (nal.size() < 2 || (nal[0] & 1u) != 0 || (nal[1] >> 3) != 0) return false;  // layer 0 only
  const unsigned t = hevc_type(nal);
  return t <= 9 || (t >= 16 && t <= 21);
}

namespace {

// The SPS elements that set the widths and bounds of a slice header, outside their ranges: the
// SPS's own listing reports them, and its slices are not read (their widths would be
// meaningless, and the bounds derived from them could overflow).
std::optional<Element> out_of_range(StreamCodec codec, const Syntax& sps, const Syntax& pps) {
  struct Bound {
    const Syntax* unit;
    const char* name;
    int64_t lo, hi;
  };
  const std::vector<Bound> bounds =
      codec == StreamCodec::kH264
          ? std::vector<Bound>{{&sps, "log2_max_frame_num_minus4", 0, 12},
                               {&sps, "log2_max_pic_order_cnt_lsb_minus4", 0, 12},
                               {&sps, "pic_width_in_mbs_minus1", 0, 65535},
                               {&sps, "pic_height_in_map_units_minus1", 0, 65535},
                               {&sps, "bit_depth_luma_minus8", 0, 6},
                               {&sps, "chroma_format_idc", 0, 3},
                               {&pps, "num_ref_idx_l0_default_active_minus1", 0, 31},
                               {&pps, "num_ref_idx_l1_default_active_minus1", 0, 31},
                               {&pps, "slice_group_change_rate_minus1", 0, 1 << 22}}
          : std::vector<Bound>{{&sps, "log2_max_pic_order_cnt_lsb_minus4", 0, 12},
                               {&sps, "log2_min_luma_coding_block_size_minus3", 0, 3},
                               {&sps, "log2_diff_max_min_luma_coding_block_size", 0, 3},
                               {&sps, "pic_width_in_luma_samples", 1, 1 << 20},
                               {&sps, "pic_height_in_luma_samples", 1, 1 << 20},
                               {&sps, "bit_depth_luma_minus8", 0, 8},
                               {&sps, "num_short_term_ref_pic_sets", 0, 64},
                               {&sps, "num_long_term_ref_pics_sps", 0, 32},
                               {&pps, "num_ref_idx_l0_default_active_minus1", 0, 14},
                               {&pps, "num_ref_idx_l1_default_active_minus1", 0, 14},
                               {&pps, "num_tile_columns_minus1", 0, 1 << 16},
                               {&pps, "num_tile_rows_minus1", 0, 1 << 16}};
  for (const Bound& b : bounds) {
    const auto v = b.unit->get(b.name);
    if (v && (*v < b.lo || *v > b.hi)) return Element{b.name, *v};
  }
  return std::nullopt;
}

}  // namespace

ActiveSets active_sets(StreamCodec codec, const Syntax& sps, const Syntax& pps) {
  ActiveSets a;
  a.sps = &sps;
  a.pps = &pps;
  a.out_of_range = out_of_range(codec, sps, pps);
  if (a.out_of_range) return a;
  a.init_qp_minus26 =
      pps.value_or(codec == StreamCodec::kH264 ? "pic_init_qp_minus26" : "init_qp_minus26", 0);
  a.num_ref_idx_l0_default_active_minus1 = pps.value_or("num_ref_idx_l0_default_active_minus1", 0);
  a.num_ref_idx_l1_default_active_minus1 = pps.value_or("num_ref_idx_l1_default_active_minus1", 0);
  if (codec == StreamCodec::kH264) {
    a.h264 = checks::h264_slice_sets(sps, pps);
    const int64_t cycle = sps.value_or("num_ref_frames_in_pic_order_cnt_cycle", 0);
    for (int64_t i = 0; i < cycle; ++i) {
      a.h264_offset_for_ref_frame.push_back(
          sps.value_or(checks::at("offset_for_ref_frame", static_cast<uint64_t>(i)), 0));
    }
  } else {
    a.hevc_sets = checks::hevc_sps_rps(sps);
  }
  return a;
}

void read_slice(StreamCodec codec, const std::vector<uint8_t>& nal, const ActiveSets* sets,
                const Syntax* independent, SliceReading* reading, std::vector<uint8_t>* rbsp) {
  SliceReading& out = *reading;
  out.syntax.clear();
  out.issues.clear();
  out.read = false;
  out.header_bits = 0;
  if (sets == nullptr || sets->sps == nullptr || sets->pps == nullptr) return;
  if (const auto& bad = sets->out_of_range) {
    out.issues.push_back({Finding::kUnreadable,
                          {*bad},
                          "the slice is not read: " + bad->name +
                              " of the parameter sets it activates is outside its range",
                          codec == StreamCodec::kH264 ? "7.4.2.1.1" : "7.4.3.2.1"});
    return;
  }
  checks::SliceContext c;
  c.sps = sets->sps;
  c.pps = sets->pps;
  c.independent = independent;
  c.h264 = &sets->h264;
  c.hevc_sets = &sets->hevc_sets;
  if (codec == StreamCodec::kH264) {
    c.nal_unit_type = h264_type(nal);
    c.nal_ref_idc = (nal[0] >> 5) & 3u;
  } else {
    c.nal_unit_type = hevc_type(nal);
  }
  for (size_t limit = kSliceHeaderPrefix;; limit = nal.size()) {
    out.syntax.clear();
    out.issues.clear();
    if (limit != kSliceHeaderPrefix) rbsp_prefix(nal, header_bytes(codec), limit, rbsp);
    Reader r(rbsp->data(), rbsp->size(), limit < nal.size(), &out.syntax, &out.issues);
    if (codec == StreamCodec::kH264) {
      checks::read_h264_slice_header(r, c);
    } else {
      checks::read_hevc_slice_header(r, c);
    }
    out.header_bits = r.position();
    // A prefix too short for the header: the whole unit.
    if (!out.syntax.ended_inside.empty() && limit < nal.size()) continue;
    out.read = out.syntax.ended_inside.empty() && out.syntax.not_followed.empty() &&
               (r.ok() || !out.issues.empty());
    // The entry points (7.4.7.1) count bytes of the slice segment data as transmitted,
    // emulation prevention included: the last subset begins inside it.
    const int64_t entries = out.syntax.value_or("num_entry_point_offsets", 0);
    if (out.read && entries > 0) {
      int64_t sum = 0;
      constexpr std::string_view kOffset = "entry_point_offset_minus1[";
      for (const auto e : out.syntax.elements) {
        if (e.name.substr(0, kOffset.size()) == kOffset) sum += e.value + 1;
      }
      const auto data =
          static_cast<int64_t>(nal.size() - header_bytes(codec) - out.header_bits / 8);
      if (sum >= data) {
        out.issues.push_back({Finding::kNonconforming,
                              {{"sum of entry_point_offset_minus1[ i ] + 1", sum},
                               {"bytes of slice segment data", data}},
                              "the entry points lie inside the slice segment data",
                              "7.4.7.1"});
      }
    }
    if (!out.syntax.ended_inside.empty()) {
      out.issues.push_back({Finding::kNonconforming,
                            {{"bits in the RBSP", static_cast<int64_t>(r.size())}},
                            "the slice ends inside its header, at " + out.syntax.ended_inside +
                                ": its elements are not the widths the parameter sets give",
                            codec == StreamCodec::kH264 ? "7.3.3" : "7.3.6.1"});
    }
    return;
  }
}

SliceStream::SliceStream(StreamCodec codec) : codec_(codec) {}

const Syntax* SliceStream::sps(int64_t id) const {
  const auto it = sps_.find(id);
  return it == sps_.end() ? nullptr : &it->second;
}

const Syntax* SliceStream::pps(int64_t id) const {
  const auto it = pps_.find(id);
  return it == pps_.end() ? nullptr : &it->second;
}

void SliceStream::add_finding(size_t unit, size_t offset, Violation v) {
  v.unit = unit;
  nonconforming += v.finding == Finding::kNonconforming ? 1 : 0;
  if (findings.size() < kMaxFindings) {
    findings.push_back({unit, offset, std::move(v)});
  } else {
    ++findings_dropped;
  }
}

const SliceReading* SliceStream::add(const std::vector<uint8_t>& nal, size_t offset) {
  const size_t unit = units_++;
  if (nal.empty()) return nullptr;
  const bool h264 = codec_ == StreamCodec::kH264;
  const unsigned type = h264 ? h264_type(nal) : hevc_type(nal);
  if ((h264 && type == 7) || (!h264 && type == 33)) {
    Syntax s = read_set(codec_, type, nal, nullptr);
    const char* id = h264 ? "seq_parameter_set_id" : "sps_seq_parameter_set_id";
    if (s.has(id)) {
      sps_[*s.get(id)] = std::move(s);
      ++generation_;
    }
    return nullptr;
  }
  if ((h264 && type == 8) || (!h264 && type == 34)) {
    Syntax first = read_set(codec_, type, nal, nullptr);
    const char* sps_id = h264 ? "seq_parameter_set_id" : "pps_seq_parameter_set_id";
    const char* id = h264 ? "pic_parameter_set_id" : "pps_pic_parameter_set_id";
    const Syntax* refers = first.has(sps_id) ? sps(*first.get(sps_id)) : nullptr;
    if (refers != nullptr) first = read_set(codec_, type, nal, refers);
    if (first.has(id)) {
      pps_[*first.get(id)] = std::move(first);
      ++generation_;
    }
    return nullptr;
  }
  if (!is_slice(codec_, nal)) {
    // An access unit delimiter or end of sequence does not end a picture by itself here: the
    // next slice's header does (7.4.1.2.4, 7.4.2.4.4).
    return nullptr;
  }
  ++slices;
  rbsp_prefix(nal, header_bytes(codec_), kSliceHeaderPrefix, &rbsp_);
  const std::optional<int64_t> pps_id = slice_pps_id(codec_, nal, rbsp_);
  const ActiveSets* sets = pps_id ? active(*pps_id) : nullptr;
  const Syntax* p = sets != nullptr ? sets->pps : nullptr;
  const Syntax* s = sets != nullptr ? sets->sps : nullptr;
  const char* sps_name = h264 ? "seq_parameter_set_id" : "pps_seq_parameter_set_id";
  const char* order = h264 ? "7.4.1.2.1" : "7.4.2.4.2";
  if (p == nullptr) {
    add_finding(
        unit, offset,
        {0,
         Finding::kNonconforming,
         {{h264 ? "pic_parameter_set_id" : "slice_pic_parameter_set_id", pps_id.value_or(-1)}},
         "the PPS a slice activates precedes it in the stream",
         order});
  } else if (s == nullptr) {
    add_finding(unit, offset,
                {0,
                 Finding::kNonconforming,
                 {{sps_name, p->value_or(sps_name, -1)}},
                 "the SPS a slice's PPS refers to precedes the slice in the stream",
                 order});
  }
  // A dependent HEVC slice segment takes its values from the last independent one.
  read_slice(codec_, nal, s != nullptr ? sets : nullptr,
             have_independent_ ? &independent_ : nullptr, &last_, &rbsp_);
  const SliceReading& r = last_;
  for (const Issue& i : r.issues) {
    add_finding(unit, offset, {0, i.finding, i.elements, i.rule, i.clause});
  }
  if (!r.read) {
    ++slices_unread;
    if (current_) ++current_->unread, ++current_->slices;
    return &last_;
  }
  if (!h264 && r.syntax.value_or("dependent_slice_segment_flag", 0) == 0) {
    independent_ = r.syntax;
    have_independent_ = true;
  }
  if (!current_ || new_picture(r, nal)) {
    end_picture();
    begin_picture(r, *sets, nal, unit, offset);
  }
  // The summary of the picture's slices.
  PictureSummary& pic = *current_;
  const Syntax& own =
      !h264 && r.syntax.value_or("dependent_slice_segment_flag", 0) != 0 ? independent_ : r.syntax;
  const char* type_name = slice_type_name(codec_, own.value_or("slice_type", 2));
  if (("+" + pic.types + "+").find("+" + std::string(type_name) + "+") == std::string::npos) {
    pic.types += (pic.types.empty() ? "" : "+") + std::string(type_name);
  }
  const int64_t qp = 26 + sets->init_qp_minus26 + own.value_or("slice_qp_delta", 0);
  if (pic.slices == pic.unread) {
    pic.qp_min = pic.qp_max = qp;
  } else {
    pic.qp_min = std::min(pic.qp_min, qp);
    pic.qp_max = std::max(pic.qp_max, qp);
  }
  const int64_t st = own.value_or("slice_type", 2);
  const bool inter = h264 ? (st % 5 == 0 || st % 5 == 1 || st % 5 == 3) : st != 2;
  const bool bi = h264 ? st % 5 == 1 : st == 0;
  if (inter) {
    const int64_t l0 = own.has("num_ref_idx_l0_active_minus1")
                           ? *own.get("num_ref_idx_l0_active_minus1") + 1
                           : sets->num_ref_idx_l0_default_active_minus1 + 1;
    pic.refs_l0 = std::max(pic.refs_l0, l0);
  }
  if (bi) {
    const int64_t l1 = own.has("num_ref_idx_l1_active_minus1")
                           ? *own.get("num_ref_idx_l1_active_minus1") + 1
                           : sets->num_ref_idx_l1_default_active_minus1 + 1;
    pic.refs_l1 = std::max(pic.refs_l1, l1);
  }
  ++pic.slices;
  return &last_;
}

bool SliceStream::new_picture(const SliceReading& s, const std::vector<uint8_t>& nal) const {
  if (codec_ == StreamCodec::kHevc) {
    return s.syntax.value_or("first_slice_segment_in_pic_flag", 0) != 0;
  }
  // The first VCL NAL unit of a new primary coded picture (7.4.1.2.4).
  const Syntax& a = first_of_picture_;
  const Syntax& b = s.syntax;
  for (const char* name : {"frame_num", "pic_parameter_set_id", "field_pic_flag",
                           "bottom_field_flag", "pic_order_cnt_lsb", "delta_pic_order_cnt_bottom",
                           "delta_pic_order_cnt[0]", "delta_pic_order_cnt[1]", "idr_pic_id"}) {
    if (a.get(name) != b.get(name)) return true;
  }
  const unsigned ref_idc = (nal[0] >> 5) & 3u;
  if ((ref_idc == 0) != (first_ref_idc_ == 0)) return true;
  if ((h264_type(nal) == 5) != (first_nal_type_ == 5)) return true;
  return false;
}

const ActiveSets* SliceStream::active(int64_t pps_id) {
  Taken& t = active_[pps_id];
  if (t.generation != generation_) {
    t.generation = generation_;
    t.sets = ActiveSets();
    const Syntax* p = pps(pps_id);
    if (p == nullptr) return nullptr;
    const char* sps_name =
        codec_ == StreamCodec::kH264 ? "seq_parameter_set_id" : "pps_seq_parameter_set_id";
    const Syntax* s = p->has(sps_name) ? sps(*p->get(sps_name)) : nullptr;
    if (s != nullptr) {
      t.sets = active_sets(codec_, *s, *p);
    } else {
      t.sets.pps = p;
    }
  }
  return t.sets.pps != nullptr ? &t.sets : nullptr;
}

void SliceStream::begin_picture(const SliceReading& s, const ActiveSets& sets,
                                const std::vector<uint8_t>& nal, size_t unit, size_t offset) {
  current_ = PictureSummary();
  PictureSummary& pic = *current_;
  pic.number = pictures++;
  pic.first_unit = unit;
  pic.offset = offset;
  first_of_picture_ = s.syntax;
  const Syntax& h = s.syntax;
  pic.pps_id = h.value_or(
      codec_ == StreamCodec::kH264 ? "pic_parameter_set_id" : "slice_pic_parameter_set_id", -1);
  const Syntax* sp = sets.sps;
  const checks::H264SliceSets& v = sets.h264;
  if (codec_ == StreamCodec::kH264) {
    first_nal_type_ = h264_type(nal);
    first_ref_idc_ = (nal[0] >> 5) & 3u;
    const bool idr = first_nal_type_ == 5;
    pic.nal = idr ? "IDR" : "non-IDR";
    pic.reference = first_ref_idc_ != 0;
    pic.frame_num = h.value_or("frame_num", 0);
    if (h.value_or("field_pic_flag", 0) != 0) {
      pic.field = h.value_or("bottom_field_flag", 0) != 0 ? "bottom" : "top";
    }
    const int64_t max_frame_num = int64_t{1} << (v.log2_max_frame_num_minus4 + 4);
    // frame_num against PrevRefFrameNum (7.4.3): without gaps_in_frame_num_value_allowed_flag
    // it repeats PrevRefFrameNum (the second field of a pair, a picture after a non-reference
    // one) or follows it.
    if (!idr && after_idr_ && v.gaps_in_frame_num_value_allowed_flag == 0 &&
        pic.frame_num != prev_ref_frame_num_ &&
        pic.frame_num != (prev_ref_frame_num_ + 1) % max_frame_num) {
      add_finding(unit, offset,
                  {0,
                   Finding::kNonconforming,
                   {{"frame_num", pic.frame_num},
                    {"PrevRefFrameNum", prev_ref_frame_num_},
                    {"gaps_in_frame_num_value_allowed_flag", 0}},
                   "frame_num shall be PrevRefFrameNum or ( PrevRefFrameNum + 1 ) % MaxFrameNum "
                   "when gaps_in_frame_num_value_allowed_flag is 0",
                   "7.4.3"});
    }
    if (idr) {
      after_idr_ = true;
      prev_ref_frame_num_ = 0;
    }
    // PicOrderCnt( ) (8.2.1).
    const int64_t poc_type = v.pic_order_cnt_type;
    if (poc_type == 0) {
      const int64_t max_lsb = int64_t{1} << (v.log2_max_pic_order_cnt_lsb_minus4 + 4);
      if (idr) prev_poc_msb_ = prev_poc_lsb_ = 0;
      const int64_t lsb = h.value_or("pic_order_cnt_lsb", 0);
      int64_t msb = prev_poc_msb_;
      if (lsb < prev_poc_lsb_ && prev_poc_lsb_ - lsb >= max_lsb / 2) {
        msb = prev_poc_msb_ + max_lsb;
      } else if (lsb > prev_poc_lsb_ && lsb - prev_poc_lsb_ > max_lsb / 2) {
        msb = prev_poc_msb_ - max_lsb;
      }
      const int64_t top = msb + lsb;
      // A field's PicOrderCnt( ) is msb + lsb; a frame's the smaller of its two fields'.
      pic.poc = pic.field.empty() ? std::min(top, top + h.value_or("delta_pic_order_cnt_bottom", 0))
                                  : top;
      if (pic.reference) {
        prev_poc_msb_ = msb;
        prev_poc_lsb_ = lsb;
      }
    } else if (poc_type == 1) {
      // 8.2.1.2: FrameNumOffset, then the expected count from the SPS's cycle of
      // offset_for_ref_frame[ i ], then the slice's delta_pic_order_cnt[ 0..1 ].
      int64_t offset_fn = 0;
      if (!idr) {
        offset_fn = prev_frame_num_ > pic.frame_num ? prev_frame_num_offset_ + max_frame_num
                                                    : prev_frame_num_offset_;
      }
      const std::vector<int64_t>& cycle = sets.h264_offset_for_ref_frame;
      const auto n = static_cast<int64_t>(cycle.size());
      int64_t abs_frame_num = n != 0 ? offset_fn + pic.frame_num : 0;
      if (!pic.reference && abs_frame_num > 0) --abs_frame_num;
      int64_t expected = 0;
      if (abs_frame_num > 0) {
        int64_t per_cycle = 0;  // ExpectedDeltaPerPicOrderCntCycle
        for (const int64_t o : cycle) per_cycle += o;
        const int64_t cycles = (abs_frame_num - 1) / n;
        const int64_t in_cycle = (abs_frame_num - 1) % n;
        expected = cycles * per_cycle;
        for (int64_t i = 0; i <= in_cycle; ++i) expected += cycle[static_cast<size_t>(i)];
      }
      if (!pic.reference) expected += v.offset_for_non_ref_pic;
      const int64_t d0 = h.value_or("delta_pic_order_cnt[0]", 0);
      const int64_t d1 = h.value_or("delta_pic_order_cnt[1]", 0);
      const int64_t top = expected + d0;
      if (pic.field.empty()) {
        pic.poc = std::min(top, top + v.offset_for_top_to_bottom_field + d1);
      } else {
        pic.poc = pic.field == "top" ? top : expected + v.offset_for_top_to_bottom_field + d0;
      }
      prev_frame_num_offset_ = offset_fn;
    } else if (poc_type == 2) {
      int64_t offset_fn = 0;
      if (!idr) {
        offset_fn = prev_frame_num_ > pic.frame_num ? prev_frame_num_offset_ + max_frame_num
                                                    : prev_frame_num_offset_;
      }
      const int64_t t = idr ? 0 : 2 * (offset_fn + pic.frame_num) - (pic.reference ? 0 : 1);
      pic.poc = t;
      prev_frame_num_offset_ = offset_fn;
    }
    prev_frame_num_ = pic.frame_num;
    if (pic.reference) prev_ref_frame_num_ = pic.frame_num;
    constexpr std::string_view kMmco = "memory_management_control_operation[";
    for (const auto e : h.elements) {
      if (e.name.substr(0, kMmco.size()) == kMmco && e.value == 5) {
        prev_ref_frame_num_ = 0;
        prev_poc_msb_ = 0;
        prev_poc_lsb_ = 0;
        prev_frame_num_offset_ = 0;
        prev_frame_num_ = 0;
      }
    }
    return;
  }
  // HEVC: PicOrderCntVal (8.3.1).
  const unsigned type = hevc_type(nal);
  const unsigned tid = nal.size() >= 2 ? (nal[1] & 7u) - 1u : 0u;
  pic.nal = hevc_type_name(type);
  pic.reference = !(type <= 14 && type % 2 == 0);
  const bool irap = type >= 16 && type <= 23;
  const int64_t max_lsb = int64_t{1} << (sp->value_or("log2_max_pic_order_cnt_lsb_minus4", 0) + 4);
  const int64_t lsb = h.value_or("slice_pic_order_cnt_lsb", 0);
  int64_t msb = 0;
  const bool no_rasl_output =
      type == 19 || type == 20 || (type >= 16 && type <= 18) || (type == 21 && first_picture_);
  if (!(irap && no_rasl_output)) {
    const int64_t prev_lsb = prev_tid0_poc_ & (max_lsb - 1);
    const int64_t prev_msb = prev_tid0_poc_ - prev_lsb;
    if (lsb < prev_lsb && prev_lsb - lsb >= max_lsb / 2) {
      msb = prev_msb + max_lsb;
    } else if (lsb > prev_lsb && lsb - prev_lsb > max_lsb / 2) {
      msb = prev_msb - max_lsb;
    } else {
      msb = prev_msb;
    }
  }
  pic.poc = msb + lsb;
  const bool rasl_radl = type >= 6 && type <= 9;
  if (tid == 0 && !rasl_radl && pic.reference) prev_tid0_poc_ = *pic.poc;
  first_picture_ = false;
}

void SliceStream::end_picture() {
  if (!current_) return;
  done_.push_back(std::move(*current_));
  current_.reset();
}

std::vector<PictureSummary> SliceStream::take_pictures() {
  std::vector<PictureSummary> out;
  out.swap(done_);
  return out;
}

void SliceStream::finish() {
  end_picture();
}

std::string picture_line(StreamCodec codec, const PictureSummary& p) {
  std::string s = "picture " + std::to_string(p.number) + " at unit " +
                  std::to_string(p.first_unit) + " (offset " + std::to_string(p.offset) +
                  "): " + (p.types.empty() ? "?" : p.types) + " " + p.nal;
  if (!p.reference) s += " non-reference";
  if (!p.field.empty()) s += " " + p.field + " field";
  if (codec == StreamCodec::kH264) s += " frame_num " + std::to_string(p.frame_num);
  s += " POC " + (p.poc ? std::to_string(*p.poc) : std::string("-"));
  s += " PPS " + std::to_string(p.pps_id);
  s += " QP " + std::to_string(p.qp_min);
  if (p.qp_max != p.qp_min) s += ".." + std::to_string(p.qp_max);
  s += " refs " + std::to_string(p.refs_l0) + "/" + std::to_string(p.refs_l1);
  s += ", " + std::to_string(p.slices) + (p.slices == 1 ? " slice" : " slices");
  if (p.unread != 0) s += " (" + std::to_string(p.unread) + " not read)";
  return s;
}

void SliceWatch::unit(StreamCodec codec, const InputUnit& u) {
  if (!stream_) {
    stream_ = std::make_unique<SliceStream>(codec);
    report_.codec = codec;
  }
  SliceStream& st = *stream_;
  const size_t before = st.findings.size();
  const size_t number = units_seen_++;
  const SliceReading* r = st.add(u.nal, u.offset);
  take_pictures();
  if (r != nullptr && report_.every_field) {
    if (report_.slices.size() < SliceReport::kMaxSlices) {
      SliceFields f;
      f.unit = number;
      f.offset = u.offset;
      f.nal_unit_type = codec == StreamCodec::kH264 ? u.nal[0] & 0x1fu : (u.nal[0] >> 1) & 0x3fu;
      f.bytes = u.nal.size();
      f.header_bits = r->header_bits;
      f.read = r->read;
      f.syntax = r->syntax;
      report_.items.push_back({SliceReport::Item::kSlice, report_.slices.size()});
      report_.slices.push_back(std::move(f));
    } else {
      ++report_.slices_unlisted;
    }
  }
  for (size_t i = before; i < st.findings.size(); ++i) {
    if (report_.findings.size() < SliceReport::kMaxListedFindings) {
      report_.items.push_back({SliceReport::Item::kFinding, report_.findings.size()});
      report_.findings.push_back(st.findings[i]);
    } else {
      ++report_.findings_unlisted;
    }
  }
}

void SliceWatch::take_pictures() {
  for (PictureSummary& p : stream_->take_pictures()) {
    if (report_.every_field) continue;
    if (report_.pictures.size() < SliceReport::kMaxPictures) {
      report_.items.push_back({SliceReport::Item::kPicture, report_.pictures.size()});
      report_.pictures.push_back(std::move(p));
    } else {
      ++report_.pictures_unlisted;
    }
  }
}

const SliceReport& SliceWatch::finish() {
  if (!stream_) return report_;
  stream_->finish();
  take_pictures();
  const SliceStream& st = *stream_;
  report_.picture_count = st.pictures;
  report_.slice_count = st.slices;
  report_.slices_unread = st.slices_unread;
  report_.nonconforming = st.nonconforming;
  // Findings past the stream's own kept ones are counted there.
  report_.findings_unlisted += st.findings_dropped;
  return report_;
}

}  // namespace vtptool
