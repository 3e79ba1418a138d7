// Decoder configuration records of ISO/IEC 14496-15, as an MP4 sample entry ('avcC', 'hvcC')
// or GStreamer's codec_data carries them: the header fields, then the parameter sets with
// 16-bit lengths.
#include <cstdio>

#include "common/h264_facts.h"
#include "inspect/input_detail.h"

namespace vtptool::input_detail {
namespace {

std::string hex_value(uint64_t v, int digits) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%0*llx", digits, static_cast<unsigned long long>(v));
  return b;
}

// Walks a record: the header fields go to `params`, each NAL unit (offset of its first byte,
// its bytes) to `unit`. Returns false with `why` when the bytes are not one whole record.
class RecordWalk {
 public:
  RecordWalk(const uint8_t* p, size_t n, const char* name) : p_(p), n_(n), name_(name) {}

  template <typename Param, typename Unit>
  bool avcc(bool strict, Param&& param, Unit&& unit) {
    // AVCDecoderConfigurationRecord
    if (!need(6, "the header")) return false;
    if (p_[0] != 1) return bad("configurationVersion " + std::to_string(p_[0]) + ", not 1");
    if (strict && ((p_[4] & 0xFCu) != 0xFCu || (p_[5] & 0xE0u) != 0xE0u)) {
      return bad("reserved bits not set");
    }
    const unsigned profile = p_[1];
    param("configurationVersion", std::to_string(p_[0]));
    param("AVCProfileIndication", std::to_string(profile));
    param("profile_compatibility", hex_value(p_[2], 2));
    param("AVCLevelIndication", std::to_string(p_[3]));
    param("lengthSizeMinusOne", std::to_string(p_[4] & 3u));
    const unsigned num_sps = p_[5] & 0x1Fu;
    param("numOfSequenceParameterSets", std::to_string(num_sps));
    pos_ = 6;
    if (!units(num_sps, "sequenceParameterSetNALUnit", unit)) return false;
    if (!need(1, "numOfPictureParameterSets")) return false;
    const unsigned num_pps = p_[pos_++];
    param("numOfPictureParameterSets", std::to_string(num_pps));
    if (!units(num_pps, "pictureParameterSetNALUnit", unit)) return false;
    // The profiles whose SPS carries chroma_format_idc and the bit depths (High 4:4:4
    // Predictive's 244 among them, as FFmpeg's muxers write it; the removed High 4:4:4's 144)
    // add the chroma and bit-depth fields; writers may leave them out.
    if (pos_ < n_ && (profile == 144 || h264_sps_has_chroma_format_idc(profile))) {
      if (!need(4, "the chroma and bit-depth fields")) return false;
      param("chroma_format", std::to_string(p_[pos_] & 3u));
      param("bit_depth_luma_minus8", std::to_string(p_[pos_ + 1] & 7u));
      param("bit_depth_chroma_minus8", std::to_string(p_[pos_ + 2] & 7u));
      const unsigned num_ext = p_[pos_ + 3];
      param("numOfSequenceParameterSetExt", std::to_string(num_ext));
      pos_ += 4;
      if (!units(num_ext, "sequenceParameterSetExtNALUnit", unit)) return false;
    }
    return whole();
  }

  template <typename Param, typename Unit>
  bool hvcc(bool strict, Param&& param, Unit&& unit) {
    // HEVCDecoderConfigurationRecord
    if (!need(23, "the header")) return false;
    if (p_[0] != 1) return bad("configurationVersion " + std::to_string(p_[0]) + ", not 1");
    if (strict &&
        ((p_[13] & 0xF0u) != 0xF0u || (p_[15] & 0xFCu) != 0xFCu || (p_[16] & 0xFCu) != 0xFCu ||
         (p_[17] & 0xF8u) != 0xF8u || (p_[18] & 0xF8u) != 0xF8u)) {
      return bad("reserved bits not set");
    }
    param("configurationVersion", std::to_string(p_[0]));
    param("general_profile_space", std::to_string(p_[1] >> 6));
    param("general_tier_flag", std::to_string((p_[1] >> 5) & 1u));
    param("general_profile_idc", std::to_string(p_[1] & 0x1Fu));
    param("general_profile_compatibility_flags", hex_value(be(2, 4), 8));
    param("general_constraint_indicator_flags", hex_value(be(6, 6), 12));
    param("general_level_idc", std::to_string(p_[12]));
    param("min_spatial_segmentation_idc", std::to_string(be(13, 2) & 0x0FFFu));
    param("parallelismType", std::to_string(p_[15] & 3u));
    param("chromaFormat", std::to_string(p_[16] & 3u));
    param("bitDepthLumaMinus8", std::to_string(p_[17] & 7u));
    param("bitDepthChromaMinus8", std::to_string(p_[18] & 7u));
    param("avgFrameRate", std::to_string(be(19, 2)));
    param("constantFrameRate", std::to_string(p_[21] >> 6));
    param("numTemporalLayers", std::to_string((p_[21] >> 3) & 7u));
    param("temporalIdNested", std::to_string((p_[21] >> 2) & 1u));
    param("lengthSizeMinusOne", std::to_string(p_[21] & 3u));
    const unsigned arrays = p_[22];
    param("numOfArrays", std::to_string(arrays));
    pos_ = 23;
    for (unsigned j = 0; j < arrays; ++j) {
      if (!need(3, "array " + std::to_string(j))) return false;
      const std::string at = "[" + std::to_string(j) + "]";
      param("array_completeness" + at, std::to_string(p_[pos_] >> 7));
      param("NAL_unit_type" + at, std::to_string(p_[pos_] & 0x3Fu));
      const size_t num = be(pos_ + 1, 2);
      param("numNalus" + at, std::to_string(num));
      pos_ += 3;
      if (!units(num, "nalUnit", unit)) return false;
    }
    return whole();
  }

  const std::string& why() const { return why_; }

 private:
  uint64_t be(size_t at, int bytes) const {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p_[at + static_cast<size_t>(i)];
    return v;
  }
  bool bad(const std::string& what) {
    why_ = std::string(name_) + ": " + what;
    return false;
  }
  bool need(size_t bytes, const std::string& what) {
    if (n_ - pos_ >= bytes) return true;
    return bad("the record of " + std::to_string(n_) + " bytes ends inside " + what);
  }
  template <typename Unit>
  bool units(size_t count, const char* what, Unit&& unit) {
    for (size_t i = 0; i < count; ++i) {
      if (!need(2, std::string(what) + " length")) return false;
      const size_t len = be(pos_, 2);
      pos_ += 2;
      if (!need(len, what)) return false;
      if (!unit(pos_, p_ + pos_, len)) return false;
      pos_ += len;
    }
    return true;
  }
  bool whole() {
    if (pos_ == n_) return true;
    return bad(std::to_string(n_ - pos_) + " bytes after the end of the record");
  }

  const uint8_t* p_;
  size_t n_;
  const char* name_;
  size_t pos_ = 0;
  std::string why_;
};

}  // namespace

bool is_record(RecordKind kind, const uint8_t* bytes, size_t n, bool strict, std::string* why) {
  RecordWalk walk(bytes, n, kind == RecordKind::kAvcc ? "avcC" : "hvcC");
  auto no_param = [](const std::string&, const std::string&) {};
  auto no_unit = [](size_t, const uint8_t*, size_t) { return true; };
  const bool ok = kind == RecordKind::kAvcc   ? walk.avcc(strict, no_param, no_unit)
                  : kind == RecordKind::kHvcc ? walk.hvcc(strict, no_param, no_unit)
                                              : false;
  if (!ok) *why = walk.why();
  return ok;
}

bool read_record(Reader* r, RecordKind kind, const uint8_t* bytes, size_t n, InputGroup g) {
  g.source = kind == RecordKind::kAvcc ? "avcC" : "hvcC";
  g.codec = kind == RecordKind::kAvcc ? StreamCodec::kH264 : StreamCodec::kHevc;
  RecordWalk header(bytes, n, g.source.c_str());
  auto param = [&](const std::string& name, const std::string& value) {
    g.params.emplace_back(name, value);
  };
  auto no_unit = [](size_t, const uint8_t*, size_t) { return true; };
  const bool whole = kind == RecordKind::kAvcc ? header.avcc(false, param, no_unit)
                                               : header.hvcc(false, param, no_unit);
  if (!whole) return r->fail(header.why());
  if (!r->begin_group(g)) return false;
  RecordWalk walk(bytes, n, g.source.c_str());
  auto no_param = [](const std::string&, const std::string&) {};
  auto unit = [&](size_t offset, const uint8_t* p, size_t len) {
    const size_t keep = r->keep ? len : (len < 2 ? len : 2);
    return r->emit(offset, std::vector<uint8_t>(p, p + keep), len);
  };
  if (kind == RecordKind::kAvcc) {
    walk.avcc(false, no_param, unit);
  } else {
    walk.hvcc(false, no_param, unit);
  }
  return r->ok();
}

}  // namespace vtptool::input_detail
