// A short-term reference picture set as st_ref_pic_set( stRpsIdx ) (7.3.7) gives it: DeltaPocS0,
// DeltaPocS1 and their UsedByCurrPicS0 / S1 flags, and the derivation of a set predicted from an
// earlier one (7-61, 7-62). The SPS's reading and the slice header's both derive their sets here.
#ifndef VTPARAMGEN_TOOLS_INSPECT_ST_REF_PIC_SET_H_
#define VTPARAMGEN_TOOLS_INSPECT_ST_REF_PIC_SET_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vtptool::checks {

// DeltaPocS0 / S1 (nearest first) and UsedByCurrPicS0 / S1, as 7.4.8 derives them.
struct ShortTermRps {
  std::vector<int64_t> s0, s1;
  std::vector<bool> used0, used1;
  size_t size() const { return s0.size() + s1.size(); }
  int64_t used() const {
    int64_t n = 0;
    for (bool u : used0) n += u ? 1 : 0;
    for (bool u : used1) n += u ? 1 : 0;
    return n;
  }
  bool operator==(const ShortTermRps& o) const {
    return s0 == o.s0 && s1 == o.s1 && used0 == o.used0 && used1 == o.used1;
  }
};

// The set predicted from `ref` with deltaRps `delta_rps` (7-61, 7-62): `used` and `use_delta`
// hold used_by_curr_pic_flag[ j ] and use_delta_flag[ j ] (1 where absent) for j = 0 to
// NumDeltaPocs[ RefRpsIdx ].
inline ShortTermRps predicted_st_ref_pic_set(const ShortTermRps& ref, int64_t delta_rps,
                                             const std::vector<bool>& used,
                                             const std::vector<bool>& use_delta) {
  ShortTermRps out;
  const size_t n0 = ref.s0.size(), n1 = ref.s1.size(), n = n0 + n1;
  for (size_t k = n1; k-- > 0;) {
    const int64_t d = ref.s1[k] + delta_rps;
    if (d < 0 && use_delta[n0 + k]) out.s0.push_back(d), out.used0.push_back(used[n0 + k]);
  }
  if (delta_rps < 0 && use_delta[n]) out.s0.push_back(delta_rps), out.used0.push_back(used[n]);
  for (size_t k = 0; k < n0; ++k) {
    const int64_t d = ref.s0[k] + delta_rps;
    if (d < 0 && use_delta[k]) out.s0.push_back(d), out.used0.push_back(used[k]);
  }
  for (size_t k = n0; k-- > 0;) {
    const int64_t d = ref.s0[k] + delta_rps;
    if (d > 0 && use_delta[k]) out.s1.push_back(d), out.used1.push_back(used[k]);
  }
  if (delta_rps > 0 && use_delta[n]) out.s1.push_back(delta_rps), out.used1.push_back(used[n]);
  for (size_t k = 0; k < n1; ++k) {
    const int64_t d = ref.s1[k] + delta_rps;
    if (d > 0 && use_delta[n0 + k]) out.s1.push_back(d), out.used1.push_back(used[n0 + k]);
  }
  return out;
}

}  // namespace vtptool::checks

#endif  // VTPARAMGEN_TOOLS_INSPECT_ST_REF_PIC_SET_H_
