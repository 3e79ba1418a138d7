// The peer: the parsed SPS is kept, and each call writes it again.
#define GST_USE_UNSTABLE_API 1
#include "gst_peer.h"

#include <gst/codecparsers/gsth264parser.h>
#include <gst/codecparsers/gsth265parser.h>
#include <gst/gst.h>

#include <cstring>

// The writer functions of libgstcodecparsers-1.0 (1.22 installs no header for them). A size
// argument is in/out: the room on entry, the bytes written on return. Its type is guint* in 1.22;
// the calls below pass a zeroed 64-bit variable, which also fits a gsize* of later versions.
extern "C" {
int gst_h264_bit_writer_sps(const GstH264SPS* sps, gboolean start_code, guint8* data, guint* size);
int gst_h264_bit_writer_convert_to_nal(guint nal_prefix_size, gboolean packetized,
                                       gboolean has_startcode, gboolean add_trailings,
                                       const guint8* raw_data, gsize raw_size_in_bits,
                                       guint8* nal_data, guint* nal_size);
int gst_h265_bit_writer_sps(const GstH265SPS* sps, gboolean start_code, guint8* data, guint* size);
int gst_h265_bit_writer_convert_to_nal(guint nal_prefix_size, gboolean packetized,
                                       gboolean has_startcode, gboolean add_trailings,
                                       const guint8* raw_data, gsize raw_size_in_bits,
                                       guint8* nal_data, guint* nal_size);
}

namespace vtpg_bench {
namespace {

constexpr int kWriterOk = 0;

void gst_once() {
  static const bool done = [] {
    gst_init(nullptr, nullptr);
    return true;
  }();
  (void)done;
}

// The room of a 64-byte output, as an in/out size of either width.
struct Room {
  uint64_t bytes = 64;
  guint* arg() { return reinterpret_cast<guint*>(&bytes); }
};

// The peer's bit writer ORs its bits into the output, which therefore starts cleared (part of
// the cost of every call).
template <typename Write, typename Convert>
size_t write_unit(Write write, Convert convert, uint8_t* out, bool nal_pass) {
  std::memset(out, 0, 64);
  if (!nal_pass) {
    Room room;
    return write(TRUE, out, room.arg()) == kWriterOk ? static_cast<size_t>(room.bytes) : 0;
  }
  uint8_t raw[64] = {};
  Room raw_room;
  if (write(FALSE, raw, raw_room.arg()) != kWriterOk) return 0;
  Room room;
  if (convert(4, FALSE, FALSE, FALSE, raw, static_cast<gsize>(raw_room.bytes * 8), out,
              room.arg()) != kWriterOk) {
    return 0;
  }
  return static_cast<size_t>(room.bytes);
}

class H264Peer : public GstPeer {
 public:
  H264Peer() : parser_(gst_h264_nal_parser_new()) { std::memset(&sps_, 0, sizeof sps_); }
  ~H264Peer() override {
    gst_h264_sps_clear(&sps_);
    gst_h264_nal_parser_free(parser_);
  }
  bool parse(const uint8_t* unit, size_t size) {
    GstH264NalUnit nalu;
    return gst_h264_parser_identify_nalu_unchecked(parser_, unit, 0, size, &nalu) ==
               GST_H264_PARSER_OK &&
           gst_h264_parser_parse_sps(parser_, &nalu, &sps_) == GST_H264_PARSER_OK;
  }
  size_t write(uint8_t* out, bool nal_pass) override {
    return write_unit(
        [this](gboolean start_code, guint8* data, guint* size) {
          return gst_h264_bit_writer_sps(&sps_, start_code, data, size);
        },
        gst_h264_bit_writer_convert_to_nal, out, nal_pass);
  }

 private:
  GstH264NalParser* parser_;
  GstH264SPS sps_;
};

class HevcPeer : public GstPeer {
 public:
  HevcPeer() : parser_(gst_h265_parser_new()) {
    std::memset(&vps_, 0, sizeof vps_);
    std::memset(&sps_, 0, sizeof sps_);
  }
  ~HevcPeer() override { gst_h265_parser_free(parser_); }
  bool parse(const uint8_t* vps, size_t vps_size, const uint8_t* sps, size_t sps_size) {
    GstH265NalUnit nalu;
    return gst_h265_parser_identify_nalu_unchecked(parser_, vps, 0, vps_size, &nalu) ==
               GST_H265_PARSER_OK &&
           gst_h265_parser_parse_vps(parser_, &nalu, &vps_) == GST_H265_PARSER_OK &&
           gst_h265_parser_identify_nalu_unchecked(parser_, sps, 0, sps_size, &nalu) ==
               GST_H265_PARSER_OK &&
           gst_h265_parser_parse_sps(parser_, &nalu, &sps_, TRUE) == GST_H265_PARSER_OK &&
           (sps_.vps = &vps_) != nullptr;  // the writer reads the VPS the SPS refers to
  }
  size_t write(uint8_t* out, bool nal_pass) override {
    return write_unit(
        [this](gboolean start_code, guint8* data, guint* size) {
          return gst_h265_bit_writer_sps(&sps_, start_code, data, size);
        },
        gst_h265_bit_writer_convert_to_nal, out, nal_pass);
  }

 private:
  GstH265Parser* parser_;
  GstH265VPS vps_;
  GstH265SPS sps_;
};

}  // namespace

GstPeer* gst_h264_sps_peer(const uint8_t* sps, size_t size) {
  gst_once();
  auto* peer = new H264Peer;
  if (peer->parse(sps, size)) return peer;
  delete peer;
  return nullptr;
}

GstPeer* gst_hevc_sps_peer(const uint8_t* vps, size_t vps_size, const uint8_t* sps,
                           size_t sps_size) {
  gst_once();
  auto* peer = new HevcPeer;
  if (peer->parse(vps, vps_size, sps, sps_size)) return peer;
  delete peer;
  return nullptr;
}

}  // namespace vtpg_bench
