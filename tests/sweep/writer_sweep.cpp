// The writer sweep: every exported writer, primitive and mapping over grids of arguments (the
// supported values and many that are not), the adaptation functions over grids of bitrates and
// property settings, and the parameter sets at buffer offsets 0 to 7. Prints one line per group
// of cases, "<group> <cases> <digest>", the digest an FNV-1a hash of every case's arguments and
// results taken in a fixed byte order, so that builds for different machines print the same
// lines exactly when they give the same bytes and answers.
//
// Along the way it checks what holds on every machine: each unit is the same whatever the buffer
// held before, and nothing outside the unit (or outside the bits a primitive appends) changes.
//
//   vtparamgen_sweep                    the digests; exit 1 when a check failed
//   vtparamgen_sweep --cases GROUP      one line per case of GROUP: arguments and results
//   vtparamgen_sweep --against PROGRAM  also runs PROGRAM (the sweep of another build, run as a
//                                       program of this machine) and compares: exit 1 when a
//                                       digest differs, after the first differing cases of
//                                       each such group
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "vtparamgen.h"
#include "vtparamgen_host.h"

namespace {

// --- Recording ---------------------------------------------------------------------------------

// Where the cases of a group go: into the digest, printed, or compared with another program's
// printed cases.
class Sweep {
 public:
  enum class Mode { kDigests, kCases, kCompareCases };

  Sweep(Mode mode, FILE* other) : mode_(mode), other_(other) {}

  void begin(const char* group) {
    group_ = group;
    cases_ = 0;
    hash_ = kFnvOffset;
  }
  std::string end() {
    char line[160];
    std::snprintf(line, sizeof line, "%s %llu %016llx", group_.c_str(),
                  static_cast<unsigned long long>(cases_), static_cast<unsigned long long>(hash_));
    return line;
  }

  // One case: its arguments, its results as numbers, and the bytes it wrote.
  void add(std::initializer_list<uint32_t> args, std::initializer_list<uint32_t> results,
           const uint8_t* bytes = nullptr, size_t n = 0) {
    ++cases_;
    for (uint32_t v : args) word(v);
    for (uint32_t v : results) word(v);
    word(static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) byte(bytes[i]);
    if (mode_ == Mode::kDigests) return;
    std::string line = case_line(args, results, bytes, n);
    if (mode_ == Mode::kCases) {
      std::fputs(line.c_str(), stdout);
      return;
    }
    char theirs[1024] = "";
    if (std::fgets(theirs, sizeof theirs, other_) == nullptr) theirs[0] = '\0';
    if (line != theirs) {
      if (++differing_ <= kShownDifferences) {
        std::printf("  case %llu\n    here:  %s    there: %s",
                    static_cast<unsigned long long>(cases_), line.c_str(),
                    theirs[0] != '\0' ? theirs : "(no more cases)\n");
      }
    }
  }

  // A property that holds on every machine failed.
  void fail(const char* what, std::initializer_list<uint32_t> args) {
    if (++failures_ <= kShownDifferences) {
      std::fprintf(stderr, "%s: %s, arguments", group_.c_str(), what);
      for (uint32_t v : args) std::fprintf(stderr, " %u", v);
      std::fputc('\n', stderr);
    }
  }

  uint64_t failures() const { return failures_; }
  uint64_t differing() const { return differing_; }
  uint64_t cases() const { return cases_; }

 private:
  static constexpr uint64_t kFnvOffset = 0xcbf29ce484222325u;
  static constexpr uint64_t kFnvPrime = 0x100000001b3u;
  static constexpr uint64_t kShownDifferences = 10;

  void byte(uint8_t b) { hash_ = (hash_ ^ b) * kFnvPrime; }
  // Most significant byte first, whatever this machine's byte order.
  void word(uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) byte(static_cast<uint8_t>(v >> shift));
  }

  static std::string case_line(std::initializer_list<uint32_t> args,
                               std::initializer_list<uint32_t> results, const uint8_t* bytes,
                               size_t n) {
    std::string line;
    char b[16];
    for (uint32_t v : args) {
      std::snprintf(b, sizeof b, "%u ", v);
      line += b;
    }
    line += "->";
    for (uint32_t v : results) {
      std::snprintf(b, sizeof b, " %u", v);
      line += b;
    }
    if (n != 0) line += " |";
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(b, sizeof b, " %02x", bytes[i]);
      line += b;
    }
    return line + "\n";
  }

  Mode mode_;
  FILE* other_;
  std::string group_;
  uint64_t cases_ = 0;
  uint64_t hash_ = kFnvOffset;
  uint64_t failures_ = 0;
  uint64_t differing_ = 0;
};

uint32_t u32(int v) {
  return static_cast<uint32_t>(v);
}

// --- Argument grids ----------------------------------------------------------------------------

// Picture dimensions: every small value, every residue modulo 16 at many sizes, the call sizes,
// and the edges of the writers' paths (1024 macroblocks, 16382 and 65520 samples, 2^28
// macroblocks, the largest values).
std::vector<uint32_t> dimensions() {
  std::vector<uint32_t> d;
  for (uint32_t v = 0; v <= 40; ++v) d.push_back(v);
  for (uint32_t v = 43; v < 400; v += 3) d.push_back(v);
  for (uint32_t v = 401; v < 2100; v += 37) d.push_back(v);
  for (uint32_t v :
       {96u,  120u, 128u, 144u, 160u, 176u, 240u, 288u, 320u,  352u,  360u,  368u,  480u,  540u,
        544u, 576u, 640u, 704u, 720u, 768u, 800u, 960u, 1024u, 1080u, 1088u, 1280u, 1366u, 1920u}) {
    d.push_back(v);
  }
  for (uint32_t v = 16368; v <= 16400; ++v) d.push_back(v);
  for (uint32_t v = 65504; v <= 65540; v += 2) d.push_back(v);
  for (uint32_t v : {1u << 20, (1u << 24) + 5u, (1u << 28) - 1u, 1u << 28, (1u << 28) + 17u,
                     0x7FFFFFFFu, 0x80000000u, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
    d.push_back(v);
  }
  return d;
}

std::vector<uint32_t> every_nth(const std::vector<uint32_t>& v, size_t n) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < v.size(); i += n) out.push_back(v[i]);
  return out;
}

const uint32_t kH264Profiles[] = {0, 1, 2, 3, 4, 5, 15, 16, 17, 66, 77, 100, 0xFFFFFFFFu};
const uint32_t kSwaps[] = {0, 1, 2, 0xFFFFFFFFu};
const uint32_t kFewSizes[][2] = {{640, 480}, {176, 144}, {1366, 768}, {20000, 16}};

std::vector<uint32_t> levels() {
  std::vector<uint32_t> l;
  for (uint32_t v = 0; v <= 24; ++v) l.push_back(v);
  l.push_back(255);
  l.push_back(0xFFFFFFFFu);
  return l;
}

// Bitrates in bits per second: fine steps up to 1.2 Mbit/s, then the extremes.
std::vector<uint32_t> bitrates(uint32_t step) {
  std::vector<uint32_t> b;
  for (uint32_t v = 0; v <= 1200000; v += step) b.push_back(v);
  for (uint32_t v : {1u, 999u, 2000000u, 10000000u, 0x7FFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
    b.push_back(v);
  }
  return b;
}

// --- Parameter sets ----------------------------------------------------------------------------

constexpr size_t kGuard = 16;
constexpr size_t kBufferSize = kGuard + 8 + 64 + kGuard;

struct Unit {
  int ret = 0;
  int size = 0;
  uint8_t bytes[64] = {};
};

// Writes a unit at `offset` (0 to 7) past an 8-byte-aligned address, once into a buffer of 0x00
// and once into one of 0xFF. Checks that both give the same unit, of at most `max_size` bytes,
// and that no byte outside it changed.
template <typename Write>
Unit write_unit(Sweep& s, uint32_t offset, int max_size, std::initializer_list<uint32_t> args,
                Write&& write) {
  Unit unit[2];
  for (int pass = 0; pass < 2; ++pass) {
    const uint8_t fill = pass == 0 ? 0x00 : 0xFF;
    alignas(16) uint8_t buffer[kBufferSize];
    std::memset(buffer, fill, sizeof buffer);
    __VENC_DRV_PARAM_BS_BUF_T bs{};
    bs.buffer = buffer + kGuard + offset;
    Unit& u = unit[pass];
    u.size = -1;
    u.ret = write(&bs, &u.size);
    if (u.size < 0 || u.size > max_size) {
      s.fail("size out of range", args);
      u.size = 0;
      return u;
    }
    std::memcpy(u.bytes, bs.buffer, static_cast<size_t>(u.size));
    for (size_t i = 0; i < sizeof buffer; ++i) {
      const bool in_unit =
          i >= kGuard + offset && i < kGuard + offset + static_cast<size_t>(u.size);
      if (!in_unit && buffer[i] != fill) {
        s.fail("wrote outside its unit", args);
        break;
      }
    }
  }
  if (unit[0].size != unit[1].size || unit[0].ret != unit[1].ret ||
      std::memcmp(unit[0].bytes, unit[1].bytes, static_cast<size_t>(unit[0].size)) != 0) {
    s.fail("depends on what the buffer held", args);
  }
  return unit[0];
}

void add_unit(Sweep& s, std::initializer_list<uint32_t> args, const Unit& u) {
  s.add(args, {u32(u.ret), u32(u.size)}, u.bytes, static_cast<size_t>(u.size));
}

Unit h264_sps(Sweep& s, uint32_t profile, uint32_t level, uint32_t w, uint32_t h, uint32_t swap,
              uint32_t offset) {
  return write_unit(s, offset, VTPARAMGEN_H264_SPS_MAX_SIZE, {profile, level, w, h, swap, offset},
                    [&](__VENC_DRV_PARAM_BS_BUF_T* bs, int* size) {
                      return H264_EncodeSPS_SW(
                          static_cast<__VENC_DRV_H264_VIDEO_PROFILE_T>(profile),
                          static_cast<__VENC_DRV_VIDEO_LEVEL_T>(level), w, h, swap, bs, size);
                    });
}

Unit hevc_sps(Sweep& s, uint32_t level, uint32_t w, uint32_t h, uint32_t swap, uint32_t offset) {
  return write_unit(s, offset, VTPARAMGEN_HEVC_SPS_MAX_SIZE, {level, w, h, swap, offset},
                    [&](__VENC_DRV_PARAM_BS_BUF_T* bs, int* size) {
                      return HEVC_EncodeSPS_SW(static_cast<__VENC_DRV_VIDEO_LEVEL_T>(level), w, h,
                                               swap, bs, size);
                    });
}

void h264_sps_profile_level(Sweep& s) {
  for (uint32_t p : kH264Profiles) {
    for (uint32_t l : levels()) {
      for (const auto& wh : kFewSizes) {
        for (uint32_t offset = 0; offset < 8; ++offset) {
          add_unit(s, {p, l, wh[0], wh[1], offset}, h264_sps(s, p, l, wh[0], wh[1], 0, offset));
        }
      }
    }
  }
}

// Every pair of dimensions in the three profiles; the offset turns with the case.
void h264_sps_sizes(Sweep& s) {
  const std::vector<uint32_t> dims = dimensions();
  uint32_t offset = 0;
  for (uint32_t p : {1u, 4u, 16u}) {
    for (uint32_t w : dims) {
      for (uint32_t h : dims) {
        offset = (offset + 1) % 8;
        add_unit(s, {p, w, h, offset}, h264_sps(s, p, 11, w, h, 0, offset));
      }
    }
  }
}

void h264_sps_swap(Sweep& s) {
  const std::vector<uint32_t> dims = every_nth(dimensions(), 4);
  uint32_t offset = 0;
  for (uint32_t swap : kSwaps) {
    for (uint32_t w : dims) {
      for (uint32_t h : dims) {
        offset = (offset + 3) % 8;
        add_unit(s, {swap, w, h, offset}, h264_sps(s, 16, 14, w, h, swap, offset));
      }
    }
  }
}

void h264_pps(Sweep& s) {
  std::vector<uint32_t> profiles;
  for (uint32_t p = 0; p <= 20; ++p) profiles.push_back(p);
  for (uint32_t p : {66u, 77u, 100u, 0xFFFFFFFFu}) profiles.push_back(p);
  for (uint32_t p : profiles) {
    for (uint32_t offset = 0; offset < 8; ++offset) {
      const Unit u = write_unit(s, offset, VTPARAMGEN_H264_PPS_SIZE, {p, offset},
                                [&](__VENC_DRV_PARAM_BS_BUF_T* bs, int* size) {
                                  return H264_EncodePPS_SW(
                                      static_cast<__VENC_DRV_H264_VIDEO_PROFILE_T>(p), bs, size);
                                });
      add_unit(s, {p, offset}, u);
    }
  }
}

void hevc_vps(Sweep& s) {
  std::vector<uint32_t> all = levels();
  for (uint32_t l = 25; l <= 40; ++l) all.push_back(l);
  for (uint32_t l : all) {
    for (uint32_t offset = 0; offset < 8; ++offset) {
      const Unit u =
          write_unit(s, offset, VTPARAMGEN_HEVC_VPS_SIZE, {l, offset},
                     [&](__VENC_DRV_PARAM_BS_BUF_T* bs, int* size) {
                       return HEVC_EncodeVPS_SW(static_cast<__VENC_DRV_VIDEO_LEVEL_T>(l), bs, size);
                     });
      add_unit(s, {l, offset}, u);
    }
  }
}

void hevc_sps_level(Sweep& s) {
  for (uint32_t l : levels()) {
    for (const auto& wh : kFewSizes) {
      for (uint32_t offset = 0; offset < 8; ++offset) {
        add_unit(s, {l, wh[0], wh[1], offset}, hevc_sps(s, l, wh[0], wh[1], 0, offset));
      }
    }
  }
}

void hevc_sps_sizes(Sweep& s) {
  const std::vector<uint32_t> dims = dimensions();
  uint32_t offset = 0;
  for (uint32_t w : dims) {
    for (uint32_t h : dims) {
      offset = (offset + 1) % 8;
      add_unit(s, {w, h, offset}, hevc_sps(s, 11, w, h, 0, offset));
    }
  }
}

void hevc_sps_swap(Sweep& s) {
  const std::vector<uint32_t> dims = every_nth(dimensions(), 4);
  uint32_t offset = 0;
  for (uint32_t swap : kSwaps) {
    for (uint32_t w : dims) {
      for (uint32_t h : dims) {
        offset = (offset + 3) % 8;
        add_unit(s, {swap, w, h, offset}, hevc_sps(s, 16, w, h, swap, offset));
      }
    }
  }
}

void hevc_pps(Sweep& s) {
  for (uint32_t offset = 0; offset < 8; ++offset) {
    const Unit u = write_unit(
        s, offset, VTPARAMGEN_HEVC_PPS_SIZE, {offset},
        [](__VENC_DRV_PARAM_BS_BUF_T* bs, int* size) { return HEVC_EncodePPS_SW(bs, size); });
    add_unit(s, {offset}, u);
  }
}

// --- Bits appended at a cursor -------------------------------------------------------------------

constexpr size_t kBitBufferSize = 16;

// Appends at `cursor` into a buffer of 0x5A (the bits before the cursor), once with the rest of
// the buffer 0x00 and once 0xFF. Checks that the bits from the cursor on are the same both times
// and that nothing changed outside bytes [cursor / 8, last + spare], `last` the byte that holds
// the last bit appended (`spare`: the byte after it may be stored too). Returns the buffer of
// the first pass and the cursor after.
template <typename Append>
int append_bits(Sweep& s, int cursor, uint32_t spare, std::initializer_list<uint32_t> args,
                uint8_t* out, Append&& append) {
  uint8_t buffer[2][kBitBufferSize];
  int after[2];
  const bool writes = cursor >= 0 && cursor < static_cast<int>(8 * (kBitBufferSize - 8));
  for (int pass = 0; pass < 2; ++pass) {
    const uint8_t fill = pass == 0 ? 0x00 : 0xFF;
    std::memset(buffer[pass], fill, kBitBufferSize);
    if (writes && cursor % 8 != 0) buffer[pass][cursor / 8] = 0x5A;
    after[pass] = cursor;
    append(buffer[pass], &after[pass]);
  }
  std::memcpy(out, buffer[0], kBitBufferSize);
  if (after[0] != after[1]) s.fail("cursor depends on the buffer", args);
  if (!writes) {
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t i = 0; i < kBitBufferSize; ++i) {
        if (buffer[pass][i] != (pass == 0 ? 0x00 : 0xFF)) {
          s.fail("wrote with a cursor that writes nothing", args);
          return after[0];
        }
      }
    }
    return after[0];
  }
  // Bytes it may store: from the cursor's byte (which a write at a byte boundary clears, even
  // of no bits) to the one holding the last bit, and `spare` more.
  const size_t first = static_cast<size_t>(cursor) / 8;
  const size_t last_bit = after[0] > cursor ? static_cast<size_t>(after[0] - 1) / 8 : first;
  const size_t last = last_bit + spare;
  for (int pass = 0; pass < 2; ++pass) {
    const uint8_t fill = pass == 0 ? 0x00 : 0xFF;
    for (size_t i = 0; i < kBitBufferSize; ++i) {
      const bool may_store = i >= first && i <= last && (after[0] > cursor || cursor % 8 == 0);
      if (!may_store && !(i == first && cursor % 8 != 0) && buffer[pass][i] != fill) {
        s.fail("wrote outside the bits it appends", args);
      }
    }
    // The bits before the cursor, in its byte, are kept.
    const uint8_t kept = static_cast<uint8_t>(0xFF00u >> (cursor % 8));
    if (cursor % 8 != 0 && (buffer[pass][first] & kept) != (0x5A & kept)) {
      s.fail("changed bits before the cursor", args);
    }
  }
  if (after[0] > cursor) {
    // From the cursor on, nothing may depend on what the buffer held.
    const uint8_t fresh = static_cast<uint8_t>(0xFFu >> (cursor % 8));
    bool same = (buffer[0][first] & fresh) == (buffer[1][first] & fresh);
    for (size_t i = first + 1; i <= last_bit; ++i) {
      same = same && buffer[0][i] == buffer[1][i];
    }
    if (!same) s.fail("bits depend on what the buffer held", args);
  }
  return after[0];
}

void putbits(Sweep& s) {
  const int values[] = {0,          1,  3,       0x55555555, 0x2AAAAAAA,
                        0x7FFFFFFF, -1, INT_MIN, 0x12345678, static_cast<int>(0xDEADBEEFu)};
  std::vector<int> cursors;
  for (int c = 0; c < 24; ++c) cursors.push_back(c);
  for (int c : {-1, -8, INT_MIN, INT_MAX}) cursors.push_back(c);
  std::vector<int> lengths;
  for (int n = 0; n <= 32; ++n) lengths.push_back(n);
  for (int n : {-1, 33, 64, INT_MIN}) lengths.push_back(n);
  uint8_t bytes[kBitBufferSize];
  for (int c : cursors) {
    for (int n : lengths) {
      if (c == INT_MAX && n == 0) continue;  // (a field of no bits there would touch its byte)
      for (int v : values) {
        const int after =
            append_bits(s, c, 1, {u32(c), u32(n), u32(v)}, bytes,
                        [&](uint8_t* buffer, int* cursor) { enc_putbits(buffer, cursor, v, n); });
        s.add({u32(c), u32(n), u32(v)}, {u32(after)}, bytes, sizeof bytes);
      }
    }
  }
}

void h264_crop(Sweep& s) {
  const std::vector<uint32_t> dims = every_nth(dimensions(), 2);
  uint8_t bytes[kBitBufferSize];
  int c = 0;
  for (uint32_t swap : {0u, 1u}) {
    for (uint32_t w : dims) {
      for (uint32_t h : dims) {
        c = (c + 5) % 24;
        const int after =
            append_bits(s, c, 0, {w, h, swap, u32(c)}, bytes, [&](uint8_t* buffer, int* cursor) {
              H264_EncodeSPS_SW_Crop(w, h, swap, buffer, cursor);
            });
        s.add({w, h, swap, u32(c)}, {u32(after)}, bytes, sizeof bytes);
      }
    }
  }
  for (int edge : {-1, INT_MIN, INT_MAX - 16, INT_MAX}) {
    const int after = append_bits(
        s, edge, 0, {640, 480, 0, u32(edge)}, bytes,
        [&](uint8_t* buffer, int* cursor) { H264_EncodeSPS_SW_Crop(640, 480, 0, buffer, cursor); });
    s.add({u32(edge)}, {u32(after)}, bytes, sizeof bytes);
  }
}

void h264_vui(Sweep& s) {
  std::vector<int> cursors;
  for (int c = 0; c < 40; ++c) cursors.push_back(c);
  for (int c : {-1, INT_MIN, INT_MAX - 65, INT_MAX}) cursors.push_back(c);
  uint8_t bytes[kBitBufferSize];
  for (int c : cursors) {
    for (uint32_t a : {0u, 1u, 640u, 0xFFFFFFFFu}) {
      const int after = append_bits(s, c, 0, {a, u32(c)}, bytes, [&](uint8_t* buffer, int* cursor) {
        H264_EncodeSPS_SW_VUI(a, a, a, buffer, cursor);
      });
      s.add({a, u32(c)}, {u32(after)}, bytes, sizeof bytes);
    }
  }
}

// --- Primitives and mappings -------------------------------------------------------------------

void exp_golomb(Sweep& s) {
  std::vector<int> values;
  for (int v = -1000; v <= 140000; ++v) values.push_back(v);
  for (int v : {INT_MIN, -65536, 1 << 20, 1 << 30, INT_MAX}) values.push_back(v);
  for (int v : values) {
    int length = -1, code = -1;
    enc_unsigned_exp_golomb(v, &length, &code);
    s.add({u32(v)}, {u32(length), u32(code)});
  }
}

void log2ceil(Sweep& s) {
  std::vector<int> values;
  for (int v = -1000; v <= 70000; ++v) values.push_back(v);
  for (int k = 17; k <= 30; ++k) {
    for (int d : {-1, 0, 1}) values.push_back((1 << k) + d);
  }
  for (int v : {INT_MIN, INT_MAX - 1, INT_MAX}) values.push_back(v);
  for (int v : values) s.add({u32(v)}, {u32(enc_log2ceil(v))});
}

void h264_mappings(Sweep& s) {
  for (uint32_t p = 0; p <= 1024; ++p) s.add({0, p}, {H264_GetProfile(p)});
  s.add({0, 0xFFFFFFFFu}, {H264_GetProfile(0xFFFFFFFFu)});
  for (uint32_t l = 0; l <= 64; ++l) {
    for (uint32_t p = 0; p <= 32; ++p) s.add({1, l, p}, {H264_GetLevel(l, p)});
    for (uint32_t p : {66u, 77u, 100u, 0xFFFFFFFFu}) s.add({1, l, p}, {H264_GetLevel(l, p)});
  }
  s.add({1, 0xFFFFFFFFu, 16}, {H264_GetLevel(0xFFFFFFFFu, 16)});
}

void h264_dpb_size(Sweep& s) {
  const std::vector<uint32_t> dims = every_nth(dimensions(), 8);
  std::vector<uint32_t> level_idcs;
  for (uint32_t l = 0; l <= 64; ++l) level_idcs.push_back(l);
  for (uint32_t l : {100u, 255u, 0xFFFFFFFFu}) level_idcs.push_back(l);
  for (uint32_t l : level_idcs) {
    for (uint32_t w : dims) {
      for (uint32_t h : dims) s.add({l, w, h}, {H264_GetVencDpbSize(l, w, h)});
    }
  }
}

void hevc_level(Sweep& s) {
  for (uint32_t l = 0; l <= 1024; ++l) s.add({l}, {HEVC_GetGeneralLevel_idc(l)});
  s.add({0xFFFFFFFFu}, {HEVC_GetGeneralLevel_idc(0xFFFFFFFFu)});
}

// --- Adaptation --------------------------------------------------------------------------------

const uint32_t kMinBitrates[] = {0, 1, 50000, 100000, 300000, 1000000, VTPARAMGEN_NOT_AVAILABLE};
const uint32_t kTargets[] = {0, 5, 10, 15, 20, 25, 30, 60, VTPARAMGEN_NOT_AVAILABLE};

void step_down(Sweep& s) {
  for (uint32_t b : bitrates(4000)) {
    for (uint32_t m : kMinBitrates) {
      for (uint32_t t : kTargets) {
        uint32_t fps = 0xDEAD;
        const int r = getAdaptativeEncodeInfo(b, m, t, &fps);
        s.add({b, m, t}, {u32(r), fps});
      }
    }
  }
}

// Property settings the adaptation grids run under: the built-in values; another ratio and
// minimum frame rate; the tuning switch with every override; overrides out of their order and
// texts atoi reads oddly.
struct PropertySetting {
  const char* name;
  std::vector<std::pair<const char*, const char*>> values;
};

const PropertySetting kSettings[] = {
    {"builtin", {}},
    {"ratio50_minfps5",
     {{"persist.vendor.vt.bitrate_ratio", "50"}, {"vendor.zav.vcodeccap.minfsp", "5"}}},
    {"tuned",
     {{"persist.vendor.vt.bitrate_ratio", "100"},
      {"vendor.venc.adaptiveRes.tunning", "1"},
      {"vendor.venc.adaptiveRes.minQVGARate", "100"},
      {"vendor.venc.adaptiveRes.minVGARate", "300"},
      {"vendor.venc.adaptiveRes.VGA10fpsRate", "350"},
      {"vendor.venc.adaptiveRes.VGA15fpsRate", "460"},
      {"vendor.venc.adaptiveRes.VGA20fpsRate", "570"},
      {"vendor.venc.adaptiveRes.VGA25fpsRate", "680"},
      {"vendor.venc.adaptiveRes.maxQVGARate", "400"},
      {"vendor.venc.adaptiveRes.maxQQVGARate", "130"},
      {"vendor.venc.adaptiveRes.QVGA10fpsRate", "100"},
      {"vendor.venc.adaptiveRes.QVGA15fpsRate", "300"},
      {"vendor.venc.adaptiveRes.QVGA20fpsRate", "230"},
      {"vendor.venc.adaptiveRes.QVGA25fpsRate", "290"}}},
    {"odd",
     {{"persist.vendor.vt.bitrate_ratio", "150"},
      {"vendor.zav.vcodeccap.minfsp", "15"},
      {"vendor.venc.adaptiveRes.tunning", "1"},
      {"vendor.venc.adaptiveRes.minVGARate", "900"},
      {"vendor.venc.adaptiveRes.VGA10fpsRate", "-5"},
      {"vendor.venc.adaptiveRes.VGA25fpsRate", "4294967"},
      {"vendor.venc.adaptiveRes.maxQVGARate", " 77x"},
      {"vendor.venc.adaptiveRes.QVGA15fpsRate", "0"}}},
};

void use_setting(const PropertySetting& setting) {
  vtparamgen_host_property_clear();
  for (const auto& kv : setting.values) vtparamgen_host_property_set(kv.first, kv.second);
}

void h264_adaptation(Sweep& s, const PropertySetting& setting) {
  use_setting(setting);
  const uint32_t sizes[][2] = {{480, 640}, {240, 320}, {120, 160}, {0, 0}, {720, 1280}};
  for (uint32_t b : bitrates(20000)) {
    for (uint32_t m : {0u, 100000u, VTPARAMGEN_NOT_AVAILABLE}) {
      for (uint32_t t : {10u, 15u, 30u, VTPARAMGEN_NOT_AVAILABLE}) {
        for (uint32_t change = 0; change <= 3; ++change) {
          for (uint32_t ladder = 0; ladder <= 2; ++ladder) {
            for (const auto& hw : sizes) {
              for (uint32_t with_size = 0; with_size <= 1; ++with_size) {
                uint32_t out_bitrate = 0xDEAD, fps = 0xDEAD, h = 0xDEAD, w = 0xDEAD;
                const int r = getH264AdaptativeEncodeInfo(
                    b, &out_bitrate, m, t, &fps, change, ladder, hw[0], hw[1],
                    with_size != 0 ? &h : nullptr, with_size != 0 ? &w : nullptr);
                s.add({b, m, t, change, ladder, hw[0], hw[1], with_size},
                      {u32(r), out_bitrate, fps, h, w});
              }
            }
          }
        }
      }
    }
  }
  vtparamgen_host_property_clear();
}

void hevc_adaptation(Sweep& s, const PropertySetting& setting) {
  use_setting(setting);
  for (uint32_t b : bitrates(5000)) {
    for (uint32_t m : kMinBitrates) {
      for (uint32_t t : kTargets) {
        uint32_t out_bitrate = 0xDEAD, fps = 0xDEAD;
        const int r = getHEVCAdaptativeEncodeInfo(b, &out_bitrate, m, t, &fps);
        s.add({b, m, t}, {u32(r), out_bitrate, fps});
      }
    }
  }
  vtparamgen_host_property_clear();
}

void capabilities_and_properties(Sweep& s) {
  s.add({0},
        {u32(getH264ResolutionChangeCapabiltiy()), u32(getHEVCResolutionChangeCapabiltiy()),
         u32(getH264AdaptiveDropFrameCapabiltiy()), u32(getHEVCAdaptiveDropFrameCapabiltiy())});
  const std::string long_default(120, 'd');
  const char* defaults[] = {nullptr, "", "abc", long_default.c_str()};
  vtparamgen_host_property_set("vendor.sweep.set", "value");
  for (const char* name : {"vendor.sweep.set", "vendor.sweep.absent"}) {
    for (uint32_t d = 0; d < 4; ++d) {
      char value[VTPARAMGEN_PROP_VALUE_MAX + 8];
      std::memset(value, 0x7E, sizeof value);
      const int n = property_get(name, value, defaults[d]);
      s.add({d}, {u32(n)}, reinterpret_cast<const uint8_t*>(value), sizeof value);
    }
  }
  vtparamgen_host_property_clear();
}

// --- Groups ------------------------------------------------------------------------------------

struct Group {
  std::string name;
  void (*run)(Sweep&);
  const PropertySetting* setting;  // for the adaptation groups
  void (*run_with)(Sweep&, const PropertySetting&);
};

std::vector<Group> groups() {
  std::vector<Group> g = {
      {"enc_putbits", putbits, nullptr, nullptr},
      {"enc_unsigned_exp_golomb", exp_golomb, nullptr, nullptr},
      {"enc_log2ceil", log2ceil, nullptr, nullptr},
      {"H264_GetProfile+GetLevel", h264_mappings, nullptr, nullptr},
      {"H264_GetVencDpbSize", h264_dpb_size, nullptr, nullptr},
      {"H264_EncodeSPS_SW/profile_level", h264_sps_profile_level, nullptr, nullptr},
      {"H264_EncodeSPS_SW/sizes", h264_sps_sizes, nullptr, nullptr},
      {"H264_EncodeSPS_SW/swap", h264_sps_swap, nullptr, nullptr},
      {"H264_EncodeSPS_SW_Crop", h264_crop, nullptr, nullptr},
      {"H264_EncodeSPS_SW_VUI", h264_vui, nullptr, nullptr},
      {"H264_EncodePPS_SW", h264_pps, nullptr, nullptr},
      {"HEVC_GetGeneralLevel_idc", hevc_level, nullptr, nullptr},
      {"HEVC_EncodeVPS_SW", hevc_vps, nullptr, nullptr},
      {"HEVC_EncodeSPS_SW/level", hevc_sps_level, nullptr, nullptr},
      {"HEVC_EncodeSPS_SW/sizes", hevc_sps_sizes, nullptr, nullptr},
      {"HEVC_EncodeSPS_SW/swap", hevc_sps_swap, nullptr, nullptr},
      {"HEVC_EncodePPS_SW", hevc_pps, nullptr, nullptr},
      {"getAdaptativeEncodeInfo", step_down, nullptr, nullptr},
  };
  for (const PropertySetting& setting : kSettings) {
    g.push_back({std::string("getH264AdaptativeEncodeInfo/") + setting.name, nullptr, &setting,
                 h264_adaptation});
  }
  for (const PropertySetting& setting : kSettings) {
    g.push_back({std::string("getHEVCAdaptativeEncodeInfo/") + setting.name, nullptr, &setting,
                 hevc_adaptation});
  }
  g.push_back({"capabilities+property_get", capabilities_and_properties, nullptr, nullptr});
  return g;
}

std::string run_group(Sweep& s, const Group& g) {
  s.begin(g.name.c_str());
  if (g.run != nullptr) {
    g.run(s);
  } else {
    g.run_with(s, *g.setting);
  }
  return s.end();
}

// The other program's output, as lines, and whether it ended with status 0.
struct Output {
  std::vector<std::string> lines;
  bool ok = false;
};
Output output_of(const std::string& program) {
  Output out;
  FILE* p = popen(("'" + program + "'").c_str(), "r");
  if (p == nullptr) return out;
  char line[1024];
  while (std::fgets(line, sizeof line, p) != nullptr) out.lines.emplace_back(line);
  out.ok = pclose(p) == 0;
  return out;
}

int usage() {
  std::fprintf(stderr, "usage: vtparamgen_sweep [--cases GROUP | --against PROGRAM]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cases_of, against;
  if (argc == 3 && std::strcmp(argv[1], "--cases") == 0) {
    cases_of = argv[2];
  } else if (argc == 3 && std::strcmp(argv[1], "--against") == 0) {
    against = argv[2];
  } else if (argc != 1) {
    return usage();
  }
  // Nothing logged (nothing formatted), no property but the sweep's own.
  vtparamgen_host_set_log_filter("*:s");
  vtparamgen_host_property_clear();

  const std::vector<Group> all = groups();
  if (!cases_of.empty()) {
    for (const Group& g : all) {
      if (g.name != cases_of) continue;
      Sweep s(Sweep::Mode::kCases, nullptr);
      run_group(s, g);
      return s.failures() == 0 ? 0 : 1;
    }
    std::fprintf(stderr, "no group %s\n", cases_of.c_str());
    return 2;
  }

  std::map<std::string, std::string> theirs;  // group name -> their line
  if (!against.empty()) {
    const Output reference = output_of(against);
    if (!reference.ok) {
      std::printf(
          "%s did not run to its end: build it first (the sweep of a native build) and "
          "see that its own checks pass\n",
          against.c_str());
      return 1;
    }
    for (const std::string& line : reference.lines) {
      theirs[line.substr(0, line.find(' '))] = line.substr(0, line.find('\n'));
    }
  }

  Sweep s(Sweep::Mode::kDigests, nullptr);
  uint64_t failures = 0, total = 0, compared = 0;
  std::vector<const Group*> differing;
  for (const Group& g : all) {
    const std::string line = run_group(s, g);
    failures += s.failures();
    total += s.cases();
    std::printf("%s\n", line.c_str());
    if (against.empty()) continue;
    const auto it = theirs.find(g.name);
    if (it != theirs.end() && it->second == line) {
      compared += s.cases();
      continue;
    }
    std::printf("  differs: %s\n",
                it == theirs.end() ? "(no such group there)" : it->second.c_str());
    differing.push_back(&g);
  }
  std::printf("%llu cases, %llu check failures\n", static_cast<unsigned long long>(total),
              static_cast<unsigned long long>(failures));
  if (against.empty()) return failures == 0 ? 0 : 1;

  // The first differing cases of each group that differs.
  uint64_t differing_cases = 0;
  for (const Group* g : differing) {
    FILE* p = popen(("'" + against + "' --cases '" + g->name + "'").c_str(), "r");
    if (p == nullptr) continue;
    std::printf("%s, case by case (here: this build; there: %s):\n", g->name.c_str(),
                against.c_str());
    Sweep cases(Sweep::Mode::kCompareCases, p);
    run_group(cases, *g);
    pclose(p);
    differing_cases += cases.differing();
    std::printf("  %llu of %llu cases differ\n", static_cast<unsigned long long>(cases.differing()),
                static_cast<unsigned long long>(cases.cases()));
  }
  std::printf("compared with %s: %llu cases the same, %zu groups differ (%llu cases)\n",
              against.c_str(), static_cast<unsigned long long>(compared), differing.size(),
              static_cast<unsigned long long>(differing_cases));
  return failures == 0 && differing.empty() ? 0 : 1;
}
