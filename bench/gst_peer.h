// GStreamer 1.22's parameter-set writers (libgstcodecparsers-1.0) as a peer: each writes the same
// SPS from its parsed fields.
#ifndef VTPARAMGEN_BENCH_GST_PEER_H_
#define VTPARAMGEN_BENCH_GST_PEER_H_

#include <stddef.h>
#include <stdint.h>

namespace vtpg_bench {

class GstPeer {
 public:
  virtual ~GstPeer() = default;
  // Writes the unit into `out` (64 bytes) and returns its size, 0 on failure. With `nal_pass`
  // the writer's raw output goes through the peer's conversion to a NAL unit, which inserts the
  // emulation_prevention_three_bytes.
  virtual size_t write(uint8_t* out, bool nal_pass) = 0;
};

// The peers of our units, or nullptr when GStreamer cannot parse them (or is not built in).
GstPeer* gst_h264_sps_peer(const uint8_t* sps, size_t size);
GstPeer* gst_hevc_sps_peer(const uint8_t* vps, size_t vps_size, const uint8_t* sps,
                           size_t sps_size);

}  // namespace vtpg_bench

#endif  // VTPARAMGEN_BENCH_GST_PEER_H_
