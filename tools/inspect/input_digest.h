// What inspect keeps of an input read as it comes (a byte stream, a container's tracks, a
// capture's RTP streams): every parameter set where it occurs (a repeat by reference to the
// bytes it repeats) and the first unit of each other nal_unit_type, the slices counted per
// picture. Internal to inspect/input*.cpp.
#ifndef VTPARAMGEN_TOOLS_INSPECT_INPUT_DIGEST_H_
#define VTPARAMGEN_TOOLS_INSPECT_INPUT_DIGEST_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "inspect/input.h"
#include "inspect/input_detail.h"

namespace vtptool::input_detail {

// Read at a time: small enough for the copy from the page cache to stay in the CPU's cache.
inline constexpr size_t kChunk = size_t{128} << 10;
// Units read before the codec of a stream is decided from their headers (unless --codec names
// it); the units are held until then, at most kMaxUnitBytes of them.
inline constexpr size_t kCodecWindow = 256;
// Entries of the listing (parameter sets and their repeats); repeats past them are counted.
inline constexpr size_t kMaxListed = size_t{1} << 16;
// Different parameter sets kept; one more than inspect checks together, so that it says so.
inline constexpr size_t kMaxStored = 1025;
// Bytes of first units of other types kept (an IDR slice may be large).
inline constexpr size_t kMaxFirstUnitBytes = size_t{16} << 20;

inline uint64_t fnv1a(const std::vector<uint8_t>& b) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t c : b) h = (h ^ c) * 1099511628211ull;
  return h;
}

inline bool is_parameter_set(StreamCodec c, const std::vector<uint8_t>& b) {
  if (b.empty()) return false;
  if (c == StreamCodec::kH264) return (b[0] & 0x1fu) == 7 || (b[0] & 0x1fu) == 8;
  const unsigned type = (b[0] >> 1) & 0x3fu;
  return c == StreamCodec::kHevc && b.size() >= 2 && type >= 32 && type <= 34;
}

// What is kept of the units of an input read as it comes: each group's listing, its entries
// referring to the different units kept.
struct Digest {
  struct Entry {
    uint64_t offset;
    uint32_t index;         // into `store`
    double time = kNoTime;  // seconds, where the input gives one
  };
  struct Group {
    InputGroup group;
    std::vector<Entry> entries;
  };
  std::vector<std::vector<uint8_t>> store;
  std::vector<Group> groups;
};

// Receives the units of a stream in order and keeps what the listing shows.
class DigestSink : public UnitSink {
 public:
  // Keeps into a new group of `d`; `forced` is the codec when known (else told from the
  // headers).
  DigestSink(Digest* d, StreamCodec forced) : d_(d), codec_(forced), gi_(d->groups.size()) {
    d->groups.emplace_back();
    decided_ = forced_ = forced != StreamCodec::kUnknown;
  }
  // The time of the units handed over next (seconds; kNoTime: none).
  void set_time(double t) { time_ = t; }
  size_t group_index() const { return gi_; }

  bool group(size_t, const InputGroup&) override { return true; }

  // How much of a unit to keep, from its first byte: all of a parameter set or of the first
  // unit of its kind (and of every unit until the codec is decided), the header of the rest.
  size_t room(uint8_t first) const {
    if (watcher != nullptr) return kMaxUnitBytes;  // it reads every slice's header
    if (!decided_ || first_[first]) return decided_ ? 4 : kMaxUnitBytes;
    return kMaxUnitBytes;
  }

  bool unit(InputUnit&& u, size_t size) override {
    ++units_;
    if (u.time == kNoTime) u.time = time_;
    input_detail::tally_headers(u.nal, &whole_);
    if (!decided_) {
      window_bytes_ += size;
      window_.push_back(std::move(u));
      if (window_.size() >= kCodecWindow || window_bytes_ > kMaxUnitBytes) decide();
      return error.empty();
    }
    take(std::move(u));
    return error.empty();
  }

  // Ends the stream: the group's counts and parameters.
  void finish(uint64_t bytes, std::vector<std::string>* notes) {
    if (!decided_) decide();
    InputGroup& g = d_->groups[gi_].group;
    g.codec = codec_;
    g.units = units_;
    g.h264_headers = whole_.h264_headers;
    g.hevc_headers = whole_.hevc_headers;
    g.tally = whole_.tally;
    if (!forced_) {
      const CodecGuess whole = guess_codec_of(whole_);
      if (whole.codec != codec_ && whole.codec != StreamCodec::kUnknown) {
        notes->push_back(std::string("read as ") + stream_codec_name(codec_) + " from its first " +
                         std::to_string(kCodecWindow) + " NAL units, though all its headers say " +
                         stream_codec_name(whole.codec) + " (" + whole.why +
                         "); --codec names the codec");
      } else if (whole.close) {
        notes->push_back(std::string("read as ") + stream_codec_name(codec_) + ", a close guess (" +
                         whole.why + "); --codec names the codec");
      }
    }
    if (codec_ == StreamCodec::kUnknown) return;
    g.params.emplace_back(
        "stream", std::to_string(bytes) + " bytes, " + std::to_string(units_) + " NAL units");
    std::string pictures = std::to_string(pictures_) + " (" + std::to_string(irap_) +
                           (codec_ == StreamCodec::kH264 ? " IDR" : " IRAP") + ")";
    if (pictures_ > 0) {
      pictures += ", " + std::to_string(slices_) + " slices, " +
                  (min_slices_ == max_slices_
                       ? std::to_string(max_slices_)
                       : std::to_string(min_slices_) + " to " + std::to_string(max_slices_)) +
                  " per picture";
    }
    g.params.emplace_back("pictures", pictures);
    std::string listed =
        "every parameter set where it occurs, the first unit of each other "
        "nal_unit_type";
    if (unlisted_ > 0) {
      listed += "; " + std::to_string(unlisted_) + " repeats past the first " +
                std::to_string(kMaxListed) + " units listed are counted only";
    }
    g.params.emplace_back("listed", listed);
    if (!pending_change_.empty()) changes_.push_back(pending_change_ + ", and no picture after it");
    for (size_t i = 0; i < changes_.size(); ++i) {
      g.params.emplace_back("change " + std::to_string(i + 1), changes_[i]);
    }
  }

  std::string error;
  // Sees every unit whole, in order, once the codec is decided (null: none).
  UnitWatcher* watcher = nullptr;
  // Whether a change of SPS content is named with whether an IDR (IRAP) picture followed it (a
  // capture names them itself, with their packets).
  bool watch_changes = true;

 private:
  // A new SPS content (a picture size that changes halfway) and the picture after it.
  void watch(const InputUnit& u) {
    const std::vector<uint8_t>& b = u.nal;
    if (b.empty() || codec_ == StreamCodec::kUnknown) return;
    const bool h264 = codec_ == StreamCodec::kH264;
    const unsigned type = h264 ? b[0] & 0x1fu : (b[0] >> 1) & 0x3fu;
    if (h264 ? type == 7 : type == 33) {
      if (!last_sps_.empty() && last_sps_ != b && changes_.size() < 100) {
        std::string at = "SPS changed at offset " + std::to_string(u.offset);
        if (u.time != kNoTime) {
          char t[32];
          std::snprintf(t, sizeof t, " (time %.3f s)", u.time);
          at += t;
        }
        if (!pending_change_.empty()) changes_.push_back(pending_change_);
        pending_change_ = at;
      }
      last_sps_ = b;
      return;
    }
    const bool vcl = h264 ? type >= 1 && type <= 5 : type <= 21 && !(type >= 10 && type <= 15);
    if (!vcl || pending_change_.empty()) return;
    const bool irap = h264 ? type == 5 : type >= 16 && type <= 21;
    changes_.push_back(pending_change_ +
                       (irap ? (h264 ? ", an IDR picture followed" : ", an IRAP picture followed")
                             : ", and the next picture is no IDR"));
    pending_change_.clear();
  }

  void decide() {
    decided_ = true;
    forced_ = codec_ != StreamCodec::kUnknown;
    if (!forced_) codec_ = guess_codec_of(whole_).codec;
    for (InputUnit& u : window_) take(std::move(u));
    window_.clear();
    window_.shrink_to_fit();
  }

  void take(InputUnit&& u) {
    if (watcher != nullptr && codec_ != StreamCodec::kUnknown) watcher->unit(codec_, u);
    const std::vector<uint8_t>& b = u.nal;
    count_picture(b);
    if (watch_changes) watch(u);
    if (is_parameter_set(codec_, b)) {
      const uint64_t h = fnv1a(b);
      for (auto [it, end] = by_hash_.equal_range(h); it != end; ++it) {
        if (d_->store[it->second] == b) {
          list(u, it->second);
          return;
        }
      }
      if (d_->store.size() == kMaxStored) {
        error = "more than " + std::to_string(kMaxStored - 1) + " different parameter sets";
        return;
      }
      by_hash_.emplace(h, d_->store.size());
      store(std::move(u));
      return;
    }
    // The first unit of each other type (by its first byte: nal_unit_type, and nal_ref_idc or
    // the top bit of nuh_layer_id), for its header.
    const unsigned key = b.empty() ? 256u : b[0];
    if (first_[key]) return;
    first_[key] = true;
    if (first_bytes_ + b.size() > kMaxFirstUnitBytes) return;
    first_bytes_ += b.size();
    store(std::move(u));
  }

  void store(InputUnit&& u) {
    if (d_->groups[gi_].entries.size() >= kMaxListed) {
      ++unlisted_;
      return;
    }
    d_->store.push_back(std::move(u.nal));
    d_->groups[gi_].entries.push_back(
        {u.offset, static_cast<uint32_t>(d_->store.size() - 1), u.time});
  }

  void list(const InputUnit& u, size_t index) {
    if (d_->groups[gi_].entries.size() >= kMaxListed) {
      ++unlisted_;
      return;
    }
    d_->groups[gi_].entries.push_back({u.offset, static_cast<uint32_t>(index), u.time});
  }

  // Pictures: a slice with first_mb_in_slice 0 (H.264, 7.3.3) or
  // first_slice_segment_in_pic_flag 1 (HEVC, 7.3.6.1) begins one.
  void count_picture(const std::vector<uint8_t>& b) {
    bool vcl = false, first = false, irap = false;
    if (codec_ == StreamCodec::kH264 && b.size() >= 2) {
      const unsigned type = b[0] & 0x1fu;
      vcl = type >= 1 && type <= 5;
      first = (b[1] & 0x80u) != 0;  // ue(v) 0 is the single bit 1
      irap = type == 5;
    } else if (codec_ == StreamCodec::kHevc && b.size() >= 3) {
      const unsigned type = (b[0] >> 1) & 0x3fu;
      vcl = type <= 21 && !(type >= 10 && type <= 15);
      first = (b[2] & 0x80u) != 0;
      irap = type >= 16 && type <= 21;
    }
    if (!vcl) return;
    ++slices_;
    if (first || pictures_ == 0) {
      end_picture();
      ++pictures_;
      irap_ += irap ? 1u : 0u;
    }
    ++in_picture_;
  }

  void end_picture() {
    if (in_picture_ == 0) return;
    if (min_slices_ == 0 || in_picture_ < min_slices_) min_slices_ = in_picture_;
    if (in_picture_ > max_slices_) max_slices_ = in_picture_;
    in_picture_ = 0;
  }

 public:
  void close_picture() { end_picture(); }

 private:
  std::vector<uint8_t> last_sps_;
  std::string pending_change_;
  std::vector<std::string> changes_;
  Digest* d_;
  StreamCodec codec_;
  size_t gi_;
  double time_ = kNoTime;
  bool decided_ = false, forced_ = false;
  std::vector<InputUnit> window_;
  size_t window_bytes_ = 0;
  InputGroup whole_;  // the counts of every header
  uint64_t units_ = 0, pictures_ = 0, irap_ = 0, slices_ = 0, unlisted_ = 0;
  uint64_t in_picture_ = 0, min_slices_ = 0, max_slices_ = 0;
  size_t first_bytes_ = 0;
  std::unordered_multimap<uint64_t, size_t> by_hash_;
  bool first_[257] = {};
};

}  // namespace vtptool::input_detail

#endif  // VTPARAMGEN_TOOLS_INSPECT_INPUT_DIGEST_H_
