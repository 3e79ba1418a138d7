// Slice headers as the checker reads them: H.264 slice_header( ) (7.3.3) through
// dec_ref_pic_marking( ) and the deblocking fields, and HEVC slice_segment_header( ) (7.3.6.1)
// through byte_alignment( ), each read with the same Reader as the parameter sets and under the
// SPS and PPS the slice activates (their Syntax records give the element widths and what is
// present). A header read with the wrong widths shows where it ends: CABAC slice data begins
// byte-aligned after cabac_alignment_one_bit (H.264 7.3.4) and byte_alignment( ) (H.265 7.3.6.1).
//
// SliceStream follows a whole Annex B stream one NAL unit at a time: it keeps the parameter sets
// by id as they come (its own reading of each), reads every slice under those it activates,
// checks what holds across slices (frame_num and its gaps, the IDR rules) and groups the slices
// into pictures. It keeps one picture's slices' summaries, never the stream.
#ifndef VTPARAMGEN_TOOLS_INSPECT_SLICES_H_
#define VTPARAMGEN_TOOLS_INSPECT_SLICES_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "inspect/input.h"
#include "inspect/st_ref_pic_set.h"
#include "inspect/syntax.h"
#include "inspect/violation.h"

namespace vtptool {

namespace checks {

// The elements of an H.264 SPS and PPS that a slice header's syntax, ranges and pictures depend
// on, taken once for all the slices that activate the pair (absent ones at their inferred values).
struct H264SliceSets {
  // SPS
  int64_t profile_idc = 0;
  int64_t constraint_set4_flag = 0;
  int64_t constraint_set5_flag = 0;
  int64_t pic_width_in_mbs_minus1 = 0;
  int64_t frame_mbs_only_flag = 1;
  int64_t pic_height_in_map_units_minus1 = 0;
  int64_t separate_colour_plane_flag = 0;
  int64_t chroma_format_idc = 1;
  int64_t log2_max_frame_num_minus4 = 0;
  int64_t mb_adaptive_frame_field_flag = 0;
  int64_t pic_order_cnt_type = 0;
  int64_t log2_max_pic_order_cnt_lsb_minus4 = 0;
  int64_t delta_pic_order_always_zero_flag = 0;
  int64_t bit_depth_luma_minus8 = 0;
  int64_t gaps_in_frame_num_value_allowed_flag = 0;
  int64_t offset_for_non_ref_pic = 0;
  int64_t offset_for_top_to_bottom_field = 0;
  // PPS
  int64_t bottom_field_pic_order_in_frame_present_flag = 0;
  int64_t redundant_pic_cnt_present_flag = 0;
  int64_t num_ref_idx_l0_default_active_minus1 = 0;
  int64_t num_ref_idx_l1_default_active_minus1 = 0;
  int64_t weighted_pred_flag = 0;
  int64_t weighted_bipred_idc = 0;
  int64_t entropy_coding_mode_flag = 0;
  int64_t pic_init_qp_minus26 = 0;
  int64_t pic_init_qs_minus26 = 0;
  int64_t deblocking_filter_control_present_flag = 0;
  int64_t slice_group_map_type = 0;
  int64_t num_slice_groups_minus1 = 0;
  int64_t slice_group_change_rate_minus1 = 0;
};
H264SliceSets h264_slice_sets(const Syntax& sps, const Syntax& pps);

// What a slice header is read under.
struct SliceContext {
  unsigned nal_unit_type = 0;
  unsigned nal_ref_idc = 0;  // H.264
  const Syntax* sps = nullptr;
  const Syntax* pps = nullptr;
  // HEVC: the header of the independent slice segment a dependent one takes its values from.
  const Syntax* independent = nullptr;
  // H.264: the values of `sps` and `pps` the header needs, when taken already (else the header
  // reader takes them).
  const H264SliceSets* h264 = nullptr;
  // HEVC: the SPS's st_ref_pic_set( i ), when derived already.
  const std::vector<ShortTermRps>* hevc_sets = nullptr;
};

// The header from the first element after the NAL unit header to where slice_data( ) begins,
// cabac_alignment_one_bit / byte_alignment( ) included.
void read_h264_slice_header(Reader& r, const SliceContext& c);
void read_hevc_slice_header(Reader& r, const SliceContext& c);

// The SPS's sets, st_ref_pic_set( 0 ) to st_ref_pic_set( num_short_term_ref_pic_sets - 1 ).
std::vector<ShortTermRps> hevc_sps_rps(const Syntax& sps);
// The set a slice header (not an IDR picture's) names by short_term_ref_pic_set_idx or carries.
ShortTermRps hevc_slice_rps(const Syntax& header, const Syntax& sps);

}  // namespace checks

// One slice read.
struct SliceReading {
  checks::Syntax syntax;
  std::vector<checks::Issue> issues;
  // The SPS and PPS it activates were there and its header was read to where slice data begins.
  bool read = false;
  // Bits of the RBSP (after the NAL unit header) that the header takes.
  size_t header_bits = 0;
};

// A slice of `codec` (H.264 nal_unit_type 1 or 5; HEVC 0 to 9 and 16 to 21).
bool is_slice(StreamCodec codec, const std::vector<uint8_t>& nal);

// The PPS a slice activates and the SPS that PPS refers to, with what their slices are read
// under, taken once for all those slices.
struct ActiveSets {
  const checks::Syntax* sps = nullptr;
  const checks::Syntax* pps = nullptr;
  // An element the slices' widths and bounds derive from, outside its range: the slices are not
  // read.
  std::optional<Element> out_of_range;
  // The PPS values a picture's line shows: pic_init_qp_minus26 (H.264) or init_qp_minus26, and
  // the default active reference counts.
  int64_t init_qp_minus26 = 0;
  int64_t num_ref_idx_l0_default_active_minus1 = 0, num_ref_idx_l1_default_active_minus1 = 0;
  checks::H264SliceSets h264;                      // H.264
  std::vector<int64_t> h264_offset_for_ref_frame;  // H.264: offset_for_ref_frame[ i ]
  std::vector<checks::ShortTermRps> hevc_sets;     // HEVC: the SPS's st_ref_pic_set( i )
};
ActiveSets active_sets(StreamCodec codec, const checks::Syntax& sps, const checks::Syntax& pps);

// A slice header takes a few dozen bytes but for long weight tables and entry point lists: its
// reading begins with this much of the NAL unit and takes the whole unit only when the header
// goes on.
inline constexpr size_t kSliceHeaderPrefix = 128;

// Reads one slice NAL unit (header byte(s) included, emulation prevention in place) under the
// parameter sets it activates into `out` (its room kept); `sets` null: they are missing.
// `rbsp` holds the RBSP of the unit's first kSliceHeaderPrefix bytes; the whole unit's is put there
// when the header goes on past them.
void read_slice(StreamCodec codec, const std::vector<uint8_t>& nal, const ActiveSets* sets,
                const checks::Syntax* independent, SliceReading* out, std::vector<uint8_t>* rbsp);

// A parameter set (H.264 SPS or PPS; HEVC VPS, SPS or PPS) as the checker reads it; `sps` is the
// SPS a PPS refers to, when known.
checks::Syntax read_parameter_set(StreamCodec codec, const std::vector<uint8_t>& nal,
                                  const checks::Syntax* sps);

// One picture: its slices' summary, for the line inspect prints per picture.
struct PictureSummary {
  size_t number = 0;           // pictures before it in the stream
  size_t first_unit = 0;       // the unit number of its first slice
  size_t offset = 0;           // of its first slice
  std::string types;           // slice types in order of first appearance: "I", "P", "B", "P+I"
  std::string nal;             // IDR, non-IDR (H.264); the NAL unit type name (HEVC)
  bool reference = true;       // H.264 nal_ref_idc != 0; HEVC not a sub-layer non-reference picture
  int64_t frame_num = -1;      // H.264
  std::optional<int64_t> poc;  // PicOrderCnt( ) where it could be derived
  std::string field;           // H.264: "top", "bottom" for a field, empty for a frame
  int64_t pps_id = -1;
  int64_t qp_min = 0, qp_max = 0;    // SliceQPY over its slices
  int64_t refs_l0 = 0, refs_l1 = 0;  // the largest active reference counts of its slices
  size_t slices = 0;
  size_t unread = 0;  // slices whose header could not be read
};

// A finding about a slice or a parameter set of the stream, with where it is.
struct SliceFinding {
  size_t unit = 0;    // the unit's number in the stream
  size_t offset = 0;  // byte offset of its start code
  Violation violation;
};

class SliceStream {
 public:
  explicit SliceStream(StreamCodec codec);

  // The next NAL unit of the stream (without start code). A parameter set is read and kept
  // under its id; a slice is read under those it activates, and returned.
  const SliceReading* add(const std::vector<uint8_t>& nal, size_t offset);
  // The pictures the units so far have completed, oldest first; each is handed out once.
  std::vector<PictureSummary> take_pictures();
  // Ends the stream: the last picture is complete.
  void finish();

  // Every finding so far, at most kMaxFindings of them (then `findings_dropped` counts the rest).
  std::vector<SliceFinding> findings;
  size_t findings_dropped = 0;
  size_t nonconforming = 0;  // findings that are nonconformances
  size_t slices = 0, slices_unread = 0, pictures = 0;
  static constexpr size_t kMaxFindings = 1000;

  // The picture the last slice belongs to, while it is not complete (its POC as derived).
  const PictureSummary* current() const { return current_ ? &*current_ : nullptr; }

  // The kept parameter sets, by id (H.264: 0 VPS unused, 1 SPS, 2 PPS).
  const checks::Syntax* sps(int64_t id) const;
  const checks::Syntax* pps(int64_t id) const;

 private:
  void add_finding(size_t unit, size_t offset, Violation v);
  void begin_picture(const SliceReading& s, const ActiveSets& sets, const std::vector<uint8_t>& nal,
                     size_t unit, size_t offset);
  // The sets a slice naming PPS `pps_id` activates, taken again only when a parameter set came
  // since; null without that PPS (`sps` null in them without its SPS).
  const ActiveSets* active(int64_t pps_id);
  void end_picture();
  bool new_picture(const SliceReading& s, const std::vector<uint8_t>& nal) const;

  StreamCodec codec_;
  size_t units_ = 0;
  SliceReading last_;
  std::vector<uint8_t> rbsp_;  // the RBSP of the start of the slice being read
  std::map<int64_t, checks::Syntax> vps_, sps_, pps_;
  struct Taken {
    uint64_t generation = 0;
    ActiveSets sets;
  };
  std::map<int64_t, Taken> active_;  // by PPS id
  uint64_t generation_ = 1;          // counts the parameter sets kept
  checks::Syntax independent_;       // HEVC: the last independent slice segment's header
  bool have_independent_ = false;
  std::optional<PictureSummary> current_;
  checks::Syntax first_of_picture_;  // the first slice's header of the current picture
  unsigned first_nal_type_ = 0, first_ref_idc_ = 0;
  std::vector<PictureSummary> done_;
  // H.264 frame_num and POC state (7.4.3, 8.2.1).
  int64_t prev_ref_frame_num_ = 0;
  bool after_idr_ = false;
  int64_t prev_poc_msb_ = 0, prev_poc_lsb_ = 0;
  int64_t prev_frame_num_ = 0, prev_frame_num_offset_ = 0;
  // HEVC POC state (8.3.1): prevTid0Pic's.
  int64_t prev_tid0_poc_ = 0;
  bool first_picture_ = true;
};

// One slice header, field by field (`inspect --slices`).
struct SliceFields {
  size_t unit = 0, offset = 0;
  unsigned nal_unit_type = 0;
  size_t bytes = 0, header_bits = 0;
  bool read = false;
  checks::Syntax syntax;
};

// What `inspect` reports of a stream's slices, in the order the stream gives it: the picture
// lines (or with `every_field` the slice headers field by field), each slice's findings after
// it, then the counts. What is listed is bounded (the first kMaxPictures pictures, kMaxSlices
// headers, kMaxListedFindings findings); the rest is counted.
struct SliceReport {
  struct Item {
    enum Kind { kPicture, kSlice, kFinding } kind;
    size_t index;  // into pictures, slices or findings
  };
  StreamCodec codec = StreamCodec::kUnknown;
  bool every_field = false;
  std::vector<Item> items;
  std::vector<PictureSummary> pictures;
  std::vector<SliceFields> slices;
  std::vector<SliceFinding> findings;
  size_t pictures_unlisted = 0, slices_unlisted = 0, findings_unlisted = 0;
  // Over the whole stream.
  size_t picture_count = 0, slice_count = 0, slices_unread = 0, nonconforming = 0;
  static constexpr size_t kMaxPictures = 10000;
  static constexpr size_t kMaxSlices = 2000;
  static constexpr size_t kMaxListedFindings = 100;
};

// Follows a stream's slices as its units are read (InputFile::watch_stream): a SliceStream fed
// every unit, whose pictures and findings go into the report as they complete.
class SliceWatch : public UnitWatcher {
 public:
  explicit SliceWatch(bool every_field) { report_.every_field = every_field; }
  void unit(StreamCodec codec, const InputUnit& u) override;
  // Ends the stream; the report of its slices.
  const SliceReport& finish();

 private:
  void take_pictures();

  std::unique_ptr<SliceStream> stream_;
  SliceReport report_;
  size_t units_seen_ = 0;
};

// The text of a picture's line: "picture 3 at unit 12: P non-IDR frame_num 3 POC 6 PPS 0 QP 28
// refs 1/0, 4 slices".
std::string picture_line(StreamCodec codec, const PictureSummary& p);

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_INSPECT_SLICES_H_
