// vtparamgen inspect on call captures: pcap and pcapng files written here by the test's own RTP
// packetizer (RFC 6184 non-interleaved mode: single NAL unit packets, STAP-A, FU-A; RFC 7798:
// single, AP, FU) from real encoders' streams, with the call's SIP INVITE and 200 OK carrying
// the SDP; read back by tshark, where installed, as a cross-check of the packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/tool_run.h"

namespace {

using vtptest::run_program;
using vtptest::run_shell;
using vtptest::run_tool;
using vtptest::ScratchDir;
using vtptest::ToolRun;

using Bytes = std::vector<uint8_t>;

bool encode(const ScratchDir& dir, const std::string& codec_args, int frames,
            const std::string& file, const std::string& size) {
  return run_program(dir, "ffmpeg",
                     "-nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=" + size +
                         ":rate=30 -frames:v " + std::to_string(frames) + " -pix_fmt yuv420p " +
                         codec_args + " -y " + file)
             .status == 0;
}

// The NAL units of an Annex B stream.
std::vector<Bytes> split_annexb(const std::string& s) {
  std::vector<Bytes> out;
  size_t i = 0, start = std::string::npos;
  while (i + 2 < s.size()) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      if (start != std::string::npos) {
        size_t end = i;
        while (end > start && s[end - 1] == 0) --end;
        out.emplace_back(s.begin() + static_cast<std::ptrdiff_t>(start),
                         s.begin() + static_cast<std::ptrdiff_t>(end));
      }
      i += 3;
      start = i;
      continue;
    }
    ++i;
  }
  if (start != std::string::npos) {
    out.emplace_back(s.begin() + static_cast<std::ptrdiff_t>(start), s.end());
  }
  return out;
}

void put16(Bytes* b, unsigned v) {
  b->push_back(static_cast<uint8_t>(v >> 8));
  b->push_back(static_cast<uint8_t>(v));
}
void put32(Bytes* b, uint32_t v) {
  put16(b, v >> 16);
  put16(b, v & 0xffffu);
}
void put32le(Bytes* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// An RTP payload and when it is sent.
struct Payload {
  Bytes bytes;
  uint32_t rtp_time;
  bool marker;
};

// RFC 6184 (non-interleaved) or RFC 7798 packetization, payloads of at most 1000 bytes: units
// of a picture's header that fit together go into one STAP-A or AP, a unit too large into FUs.
// With `don` (HEVC, sprop-max-don-diff above 0), each unit's decoding order number: DONL in
// single NAL unit packets, in an AP's first unit (DOND 0 before the others) and in an FU's first
// fragment.
std::vector<Payload> packetize(const std::vector<Bytes>& units, bool hevc, bool don = false) {
  constexpr size_t kMtu = 1000;
  std::vector<Payload> out;
  uint32_t picture = 0;
  bool had_vcl = false;
  unsigned decoding_order = 0;
  std::vector<const Bytes*> pending;  // small non-VCL units waiting to be aggregated
  auto rtp_time = [&]() { return 3000u * picture; };
  auto flush = [&]() {
    if (pending.empty()) return;
    if (pending.size() == 1 && !don) {
      out.push_back({*pending.front(), rtp_time(), false});
    } else if (pending.size() == 1) {
      const Bytes& u = *pending.front();
      Bytes b(u.begin(), u.begin() + 2);
      put16(&b, decoding_order++);
      b.insert(b.end(), u.begin() + 2, u.end());
      out.push_back({b, rtp_time(), false});
    } else {
      Bytes b;
      if (hevc) {
        b = {static_cast<uint8_t>(48 << 1), 1};  // AP, layer 0, TemporalId 0
      } else {
        uint8_t nri = 0;
        for (const Bytes* u : pending) nri = std::max<uint8_t>(nri, (*u)[0] & 0x60);
        b = {static_cast<uint8_t>(nri | 24)};  // STAP-A
      }
      bool first = true;
      for (const Bytes* u : pending) {
        if (don && first) put16(&b, decoding_order);
        if (don && !first) b.push_back(0);  // DOND: the next in decoding order
        first = false;
        ++decoding_order;
        put16(&b, static_cast<unsigned>(u->size()));
        b.insert(b.end(), u->begin(), u->end());
      }
      out.push_back({b, rtp_time(), false});
    }
    pending.clear();
  };
  for (const Bytes& u : units) {
    const unsigned type = hevc ? (u[0] >> 1) & 0x3fu : u[0] & 0x1fu;
    const bool vcl = hevc ? type < 32 : type >= 1 && type <= 5;
    if (vcl) {
      const bool first = hevc ? (u[2] & 0x80) != 0 : (u[1] & 0x80) != 0;
      if (first && had_vcl) ++picture;
      had_vcl = true;
    }
    if (!vcl && u.size() < 200) {
      size_t total = 0;
      for (const Bytes* p : pending) total += p->size() + 2;
      if (total + u.size() + 3 > kMtu) flush();
      pending.push_back(&u);
      continue;
    }
    flush();
    if (u.size() <= kMtu) {
      Bytes b = u;
      if (don) {
        b.assign(u.begin(), u.begin() + 2);
        put16(&b, decoding_order);
        b.insert(b.end(), u.begin() + 2, u.end());
      }
      ++decoding_order;
      out.push_back({b, rtp_time(), vcl});
      continue;
    }
    const size_t header = hevc ? 2 : 1;
    for (size_t at = header; at < u.size(); at += kMtu) {
      const size_t n = std::min(kMtu, u.size() - at);
      Bytes b;
      const uint8_t se =
          static_cast<uint8_t>((at == header ? 0x80 : 0) | (at + n == u.size() ? 0x40 : 0));
      if (hevc) {
        b = {static_cast<uint8_t>((u[0] & 0x81) | (49 << 1)), u[1],
             static_cast<uint8_t>(se | type)};
        if (don && at == header) put16(&b, decoding_order);
      } else {
        b = {static_cast<uint8_t>((u[0] & 0xe0) | 28), static_cast<uint8_t>(se | type)};
      }
      b.insert(b.end(), u.begin() + static_cast<std::ptrdiff_t>(at),
               u.begin() + static_cast<std::ptrdiff_t>(at + n));
      out.push_back({b, rtp_time(), vcl && at + n == u.size()});
    }
    ++decoding_order;
  }
  flush();
  return out;
}

std::string base64(const Bytes& b) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < b.size(); i += 3) {
    const uint32_t v = (uint32_t{b[i]} << 16) | (i + 1 < b.size() ? uint32_t{b[i + 1]} << 8 : 0) |
                       (i + 2 < b.size() ? uint32_t{b[i + 2]} : 0);
    for (size_t k = 0; k < 4; ++k) {
      out += i + k <= b.size() ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=';
    }
  }
  return out;
}

// How the capture is written.
struct Layout {
  bool pcapng = false;
  bool ipv6 = false;
  bool cooked = false;   // Linux cooked capture (SLL) instead of Ethernet
  bool sip_tcp = false;  // the SIP messages over TCP
  // IP fragmentation: segments longer than `fragment` bytes (a multiple of 8) are sent as IP
  // fragments of at most that many bytes each (RFC 791 3.2; the Fragment header of RFC 8200 4.5),
  // last fragment first with `reversed`; the second fragment of the fragmented datagram number
  // `lose_fragment_of` (from 0) left out.
  size_t fragment = 0;
  bool reversed = false;
  int lose_fragment_of = -1;
  // RTP over TCP, each packet after its 16-bit length (RFC 4571), the flow cut into segments of
  // `rtp_tcp` bytes; segment `tcp_swap` sent after the next one, segment `tcp_repeat` sent again
  // after the next one (a retransmission), segment `tcp_lose` not sent.
  size_t rtp_tcp = 0;
  int tcp_swap = -1, tcp_repeat = -1, tcp_lose = -1;
};

class CaptureWriter {
 public:
  explicit CaptureWriter(Layout l) : l_(l) {
    if (l_.pcapng) {
      // Section header block, then the interface description block.
      Bytes shb;
      put32le(&shb, 0x0a0d0d0a);
      put32le(&shb, 28);
      put32le(&shb, 0x1a2b3c4d);
      shb.insert(shb.end(), {1, 0, 0, 0});
      for (int i = 0; i < 8; ++i) shb.push_back(0xff);
      put32le(&shb, 28);
      file_ = shb;
      Bytes idb;
      put32le(&idb, 1);
      put32le(&idb, 20);
      idb.insert(idb.end(), {static_cast<uint8_t>(l_.cooked ? 113 : 1), 0, 0, 0});
      put32le(&idb, 65535);
      put32le(&idb, 20);
      file_.insert(file_.end(), idb.begin(), idb.end());
    } else {
      put32le(&file_, 0xa1b2c3d4);
      file_.insert(file_.end(), {2, 0, 4, 0});
      put32le(&file_, 0);
      put32le(&file_, 0);
      put32le(&file_, 65535);
      put32le(&file_, l_.cooked ? 113 : 1);
    }
  }

  void udp(uint16_t src_port, uint16_t dst_port, const Bytes& payload, uint64_t usec) {
    Bytes seg;
    put16(&seg, src_port);
    put16(&seg, dst_port);
    put16(&seg, static_cast<unsigned>(8 + payload.size()));
    put16(&seg, 0);
    seg.insert(seg.end(), payload.begin(), payload.end());
    frame(17, seg, usec);
  }

  void tcp(uint16_t src_port, uint16_t dst_port, const Bytes& payload, uint64_t usec) {
    tcp_at(src_port, dst_port, payload, usec, tcp_seq_);
    tcp_seq_ += static_cast<uint32_t>(payload.size());
  }

  // A TCP segment whose first byte has sequence number `seq`.
  void tcp_at(uint16_t src_port, uint16_t dst_port, const Bytes& payload, uint64_t usec,
              uint32_t seq) {
    Bytes seg;
    put16(&seg, src_port);
    put16(&seg, dst_port);
    put32(&seg, seq);
    put32(&seg, 0);
    seg.push_back(0x50);  // data offset 5
    seg.push_back(0x18);  // PSH, ACK
    put16(&seg, 65535);
    put32(&seg, 0);
    seg.insert(seg.end(), payload.begin(), payload.end());
    frame(6, seg, usec);
  }

  void sip(const std::string& message, uint64_t usec) {
    const Bytes b(message.begin(), message.end());
    if (l_.sip_tcp) {
      tcp(5060, 5060, b, usec);
    } else {
      udp(5060, 5060, b, usec);
    }
  }

  std::string bytes() const { return std::string(file_.begin(), file_.end()); }

 private:
  void frame(uint8_t proto, const Bytes& seg, uint64_t usec) {
    if (l_.fragment == 0 || seg.size() <= l_.fragment) {
      packet(proto, seg, usec, nullptr);
      return;
    }
    ++ip_id_;
    std::vector<Bytes> parts;
    for (size_t at = 0; at < seg.size(); at += l_.fragment) {
      const size_t n = std::min(l_.fragment, seg.size() - at);
      Bytes part(seg.begin() + static_cast<std::ptrdiff_t>(at),
                 seg.begin() + static_cast<std::ptrdiff_t>(at + n));
      parts.push_back(part);
    }
    std::vector<size_t> order;
    for (size_t i = 0; i < parts.size(); ++i)
      order.push_back(l_.reversed ? parts.size() - 1 - i : i);
    const bool lose = l_.lose_fragment_of == fragmented_++;
    for (size_t i : order) {
      if (lose && i == 1) continue;
      const Fragmented fr{ip_id_, i * l_.fragment, i + 1 < parts.size()};
      packet(proto, parts[i], usec, &fr);
    }
  }

  struct Fragmented {
    uint32_t id;
    size_t offset;
    bool more;
  };

  // One IP packet of `seg`, or a fragment of a datagram.
  void packet(uint8_t proto, const Bytes& seg, uint64_t usec, const Fragmented* fr) {
    Bytes f;
    if (l_.cooked) {
      f = {0, 0, 0, 1, 0, 6, 2, 0, 0, 0, 0, 0, 0, 0};
      put16(&f, l_.ipv6 ? 0x86dd : 0x0800);
    } else {
      f = {2, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 1};
      put16(&f, l_.ipv6 ? 0x86dd : 0x0800);
    }
    if (l_.ipv6) {
      f.insert(f.end(), {0x60, 0, 0, 0});
      put16(&f, static_cast<unsigned>(seg.size() + (fr ? 8 : 0)));
      f.push_back(fr ? 44 : proto);
      f.push_back(64);
      for (int host : {1, 2}) {
        f.insert(f.end(),
                 {0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(host)});
      }
      if (fr) {
        f.insert(f.end(), {proto, 0});
        put16(&f, static_cast<unsigned>(fr->offset | (fr->more ? 1 : 0)));
        put32(&f, fr->id);
      }
    } else {
      f.insert(f.end(), {0x45, 0});
      put16(&f, static_cast<unsigned>(20 + seg.size()));
      put16(&f, fr ? fr->id & 0xffffu : 0);
      put16(&f, fr ? static_cast<unsigned>((fr->more ? 0x2000 : 0) | (fr->offset / 8)) : 0x4000);
      f.insert(f.end(), {64, proto, 0, 0, 192, 0, 2, 1, 192, 0, 2, 2});
    }
    f.insert(f.end(), seg.begin(), seg.end());
    const uint32_t sec = static_cast<uint32_t>(usec / 1000000), us = usec % 1000000;
    if (l_.pcapng) {
      const size_t padded = (f.size() + 3) / 4 * 4;
      const uint32_t total = static_cast<uint32_t>(32 + padded);
      Bytes epb;
      put32le(&epb, 6);
      put32le(&epb, total);
      put32le(&epb, 0);
      const uint64_t ts = usec;
      put32le(&epb, static_cast<uint32_t>(ts >> 32));
      put32le(&epb, static_cast<uint32_t>(ts));
      put32le(&epb, static_cast<uint32_t>(f.size()));
      put32le(&epb, static_cast<uint32_t>(f.size()));
      epb.insert(epb.end(), f.begin(), f.end());
      epb.resize(28 + padded, 0);
      put32le(&epb, total);
      file_.insert(file_.end(), epb.begin(), epb.end());
      return;
    }
    put32le(&file_, sec);
    put32le(&file_, us);
    put32le(&file_, static_cast<uint32_t>(f.size()));
    put32le(&file_, static_cast<uint32_t>(f.size()));
    file_.insert(file_.end(), f.begin(), f.end());
  }

  Layout l_;
  Bytes file_;
  uint32_t tcp_seq_ = 1;
  uint32_t ip_id_ = 0x1230;
  int fragmented_ = 0;
};

std::string sip_message(const std::string& first_line, const std::string& sdp) {
  return first_line +
         "\r\nVia: SIP/2.0/UDP 192.0.2.1:5060\r\nCall-ID: test@192.0.2.1\r\nCSeq: 1 INVITE\r\n"
         "Content-Type: application/sdp\r\nContent-Length: " +
         std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
}

std::string sdp_of(bool hevc, int pt, const std::string& fmtp) {
  return "v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\n"
         "m=video 5004 RTP/AVP " +
         std::to_string(pt) + "\r\na=rtpmap:" + std::to_string(pt) +
         (hevc ? " H265/90000\r\n" : " H264/90000\r\n") +
         (fmtp.empty() ? "" : "a=fmtp:" + std::to_string(pt) + " " + fmtp + "\r\n");
}

// The call: the SIP offer and answer (unless `sdp` is empty), then the RTP packets of the
// payloads, the packets of `drop` (their index) left out.
std::string call_capture(Layout l, const std::vector<Payload>& payloads, const std::string& sdp,
                         int pt, const std::vector<size_t>& drop = {}) {
  CaptureWriter w(l);
  uint64_t usec = 1700000000ull * 1000000;
  if (!sdp.empty()) {
    w.sip(sip_message("INVITE sip:bob@192.0.2.2 SIP/2.0", sdp), usec);
    w.sip(sip_message("SIP/2.0 200 OK", sdp), usec + 20000);
  }
  usec += 50000;
  Bytes flow;                                     // RTP over TCP: the flow's bytes
  std::vector<std::pair<size_t, uint64_t>> cuts;  // where each segment ends, and when it is sent
  uint64_t last = usec;
  for (size_t i = 0; i < payloads.size(); ++i) {
    const Payload& p = payloads[i];
    if (std::find(drop.begin(), drop.end(), i) != drop.end()) continue;
    Bytes rtp = {0x80, static_cast<uint8_t>((p.marker ? 0x80 : 0) | pt)};
    put16(&rtp, static_cast<unsigned>((40000 + i) & 0xffff));
    put32(&rtp, 1000 + p.rtp_time);
    put32(&rtp, 0x11223344);
    rtp.insert(rtp.end(), p.bytes.begin(), p.bytes.end());
    const uint64_t when = usec + p.rtp_time * 100 / 9 + i;
    last = when;
    if (l.rtp_tcp == 0) {
      w.udp(5004, 5004, rtp, when);
      continue;
    }
    put16(&flow, static_cast<unsigned>(rtp.size()));
    flow.insert(flow.end(), rtp.begin(), rtp.end());
    while (flow.size() - (cuts.empty() ? 0 : cuts.back().first) >= l.rtp_tcp) {
      cuts.emplace_back((cuts.empty() ? 0 : cuts.back().first) + l.rtp_tcp, when);
    }
  }
  if (l.rtp_tcp == 0) return w.bytes();
  if (cuts.empty() || cuts.back().first < flow.size()) cuts.emplace_back(flow.size(), last);
  std::vector<size_t> order;
  for (size_t k = 0; k < cuts.size(); ++k) {
    if (static_cast<int>(k) == l.tcp_lose) continue;
    order.push_back(k);
    if (static_cast<int>(k) == l.tcp_repeat + 1 && k > 0) order.push_back(k - 1);
  }
  for (size_t k = 0; k + 1 < order.size(); ++k) {
    if (static_cast<int>(order[k]) == l.tcp_swap) std::swap(order[k], order[k + 1]), ++k;
  }
  const uint32_t isn = 0xfffff000u;  // the sequence numbers wrap inside the flow
  for (size_t k : order) {
    const size_t begin = k == 0 ? 0 : cuts[k - 1].first;
    w.tcp_at(5004, 5004,
             Bytes(flow.begin() + static_cast<std::ptrdiff_t>(begin),
                   flow.begin() + static_cast<std::ptrdiff_t>(cuts[k].first)),
             cuts[k].second, isn + static_cast<uint32_t>(begin));
  }
  return w.bytes();
}

struct Call {
  const char* what;
  bool hevc;
  Layout layout;
  bool don = false;  // sprop-max-don-diff=2: DONL in the packets
};

void PrintTo(const Call& c, std::ostream* os) {
  *os << c.what;
}

class InspectCapture : public ::testing::TestWithParam<Call> {};

// A call whose picture size changes halfway (320x240, then 640x360 from a new IDR): its RTP
// stream is found by the SDP of its SIP INVITE and 200 OK, depacketized into the encoder's units
// (its parameter sets byte for byte), the change named with its packet and time and the IDR
// after it; each set checked, against the negotiated profile-level-id too.
TEST_P(InspectCapture, ACallWhosePictureSizeChangesHalfway) {
  const Call& c = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string enc = c.hevc ? "-c:v libx265 -x265-params log-level=error:keyint=30 -f hevc"
                                 : "-c:v libx264 -profile:v baseline -level 3.0 -f h264";
  ASSERT_TRUE(encode(dir, enc, 15, "a.bin", "320x240"));
  ASSERT_TRUE(encode(dir, enc, 15, "b.bin", "640x360"));
  const std::vector<Bytes> units = split_annexb(dir.read("a.bin") + dir.read("b.bin"));
  const std::vector<Payload> payloads = packetize(units, c.hevc, c.don);
  const std::string fmtp = c.don    ? "sprop-max-don-diff=2"
                           : c.hevc ? ""
                                    : "profile-level-id=42c01e;packetization-mode=1";
  dir.write("call.cap", call_capture(c.layout, payloads, sdp_of(c.hevc, 96, fmtp), 96));
  const ToolRun r = run_tool(dir, "inspect call.cap");
  EXPECT_EQ(r.status, 0) << r.err << r.out.substr(0, 3000);
  EXPECT_NE(r.out.find(c.layout.pcapng ? "call.cap: pcapng, " : "call.cap: pcap, "),
            std::string::npos)
      << r.out.substr(0, 200);
  EXPECT_NE(r.out.find("payload type 96 (RTP SSRC 0x11223344): "), std::string::npos);
  EXPECT_NE(
      r.out.find("packets " + std::string(40, ' ').substr(0, 37) + std::to_string(payloads.size()) +
                 ", seq 40000 to " + std::to_string(40000 + payloads.size() - 1)),
      std::string::npos)
      << r.out.substr(0, 1500);
  EXPECT_NE(r.out.find("SPS changed at packet "), std::string::npos) << r.out.substr(0, 1500);
  EXPECT_NE(r.out.find(", an IDR picture followed"), std::string::npos);
  const size_t small = r.out.find("320x240"), big = r.out.find("640x360");
  EXPECT_NE(small, std::string::npos);
  EXPECT_NE(big, std::string::npos);
  EXPECT_LT(small, big);
  EXPECT_NE(r.out.find("lost                                         none"), std::string::npos);

  // The parameter sets, byte for byte, against the encoder's.
  const ToolRun json = run_tool(dir, "inspect --format json call.cap");
  for (const Bytes& u : units) {
    const unsigned type = c.hevc ? (u[0] >> 1) & 0x3fu : u[0] & 0x1fu;
    if (c.hevc ? type < 32 || type > 34 : type != 7 && type != 8) continue;
    std::string hex;
    for (uint8_t b : u) {
      static const char kDigits[] = "0123456789abcdef";
      hex += kDigits[b >> 4];
      hex += kDigits[b & 15];
    }
    EXPECT_NE(json.out.find("\"bytes\": \"" + hex + "\""), std::string::npos) << hex;
  }

  // tshark, where installed, reads as many RTP packets of the stream.
  const ToolRun tshark = run_shell(dir,
                                   "command -v tshark > /dev/null || exit 77; tshark -r "
                                   "call.cap -d udp.port==5004,rtp -Y rtp.ssrc==0x11223344 "
                                   "-T fields -e rtp.seq 2>/dev/null | wc -l");
  if (tshark.status != 77) {
    EXPECT_EQ(std::stoul("0" + tshark.out), payloads.size()) << tshark.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Captures, InspectCapture,
    ::testing::Values(Call{"h264_pcap_ethernet_ipv4", false, Layout{}},
                      Call{"h264_pcapng_ipv6_sip_over_tcp", false, Layout{true, true, false, true}},
                      Call{"h264_pcap_linux_cooked", false, Layout{false, false, true, false}},
                      Call{"hevc_pcap_ethernet_ipv4", true, Layout{}},
                      Call{"hevc_pcapng_cooked_ipv6", true, Layout{true, true, true, false}},
                      Call{"hevc_pcap_donl", true, Layout{}, true}),
    [](const ::testing::TestParamInfo<Call>& i) { return std::string(i.param.what); });

// A lost FU-A fragment of the IDR picture is named by its sequence number, as is the unit it
// left incomplete; without an SDP the stream is named by --codec with --pt or by --sdp, and
// otherwise not read, saying how to name it; STAP-B is refused with its RFC clause.
TEST(InspectCapture, LossesAndHowTheCodecIsNamed) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(
      encode(dir, "-c:v libx264 -profile:v baseline -level 3.0 -f h264", 5, "a.264", "640x360"));
  const std::vector<Bytes> units = split_annexb(dir.read("a.264"));
  std::vector<Payload> payloads = packetize(units, false);
  // The second fragment of the first FU-A.
  size_t fu = 0;
  while (fu < payloads.size() && (payloads[fu].bytes[0] & 0x1f) != 28) ++fu;
  ASSERT_LT(fu + 1, payloads.size());
  const std::string sdp = sdp_of(false, 97, "profile-level-id=42c01e;packetization-mode=1");
  dir.write("lost.pcap", call_capture(Layout{}, payloads, sdp, 97, {fu + 1}));
  const ToolRun lost = run_tool(dir, "inspect lost.pcap");
  const std::string seq = std::to_string(40000 + fu + 1);
  EXPECT_NE(lost.out.find("lost                                         1 (seq " + seq + ")"),
            std::string::npos)
      << lost.out.substr(0, 1500);
  EXPECT_NE(lost.out.find("IDR slice (nal_unit_type 5) of the fragments from seq " +
                          std::to_string(40000 + fu) + " arrived incomplete: seq " + seq + " lost"),
            std::string::npos)
      << lost.out.substr(0, 1500);

  dir.write("bare.pcap", call_capture(Layout{}, payloads, "", 97));
  const ToolRun bare = run_tool(dir, "inspect bare.pcap");
  EXPECT_EQ(bare.status, 2);
  EXPECT_NE(bare.err.find("RTP payload type 97 (SSRC 0x11223344, 192.0.2.1:5004 -> "
                          "192.0.2.2:5004): no SDP of the capture names it H264 or H265"),
            std::string::npos)
      << bare.err;
  const ToolRun named = run_tool(dir, "inspect --codec h264 --pt 97 bare.pcap");
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_NE(named.out.find("97 H264/90000 (--codec and --pt)"), std::string::npos)
      << named.out.substr(0, 800);
  dir.write("answer.sdp", sdp);
  const ToolRun with_sdp = run_tool(dir, "inspect --sdp answer.sdp bare.pcap");
  EXPECT_EQ(with_sdp.status, 0) << with_sdp.err;
  EXPECT_NE(with_sdp.out.find("97 H264/90000 (--sdp)"), std::string::npos);
  // A profile-level-id the stream's SPS breaks (level 1.3 for a level 3 stream) is a finding.
  dir.write("main.sdp", sdp_of(false, 97, "profile-level-id=42c00d;packetization-mode=1"));
  const ToolRun main_sdp = run_tool(dir, "inspect --sdp main.sdp bare.pcap");
  EXPECT_EQ(main_sdp.status, 1) << main_sdp.out.substr(0, 2000);
  EXPECT_NE(main_sdp.out.find("the SPS's level is above the default level of profile-level-id"),
            std::string::npos);

  // sprop-parameter-sets of other units than the stream carries (the library's VGA SPS and PPS):
  // each of the stream's parameter sets is named where it arrived.
  dir.write("other.sdp", sdp_of(false, 97,
                                "profile-level-id=42c01f;packetization-mode=1;sprop-parameter-sets="
                                "Z0LAH42NQFAe01BQICB4RCKc,aMpDyA=="));
  const ToolRun other = run_tool(dir, "inspect --sdp other.sdp bare.pcap");
  EXPECT_NE(other.out.find(" SPS at packet 1 (seq 40000, RTP time 1000, 0.000 s) is none of the "
                           "sprop parameter sets of --sdp"),
            std::string::npos)
      << other.out.substr(other.out.find("(RTP SSRC"), 1500);
  EXPECT_EQ(with_sdp.out.find("is none of the sprop parameter sets"), std::string::npos);

  std::vector<Payload> stap_b = payloads;
  stap_b.insert(stap_b.begin() + 2, Payload{{0x79, 0x00, 0x01, 0x00, 0x02, 0x09, 0xf0}, 0, false});
  dir.write("stapb.pcap", call_capture(Layout{}, stap_b, sdp, 97));
  const ToolRun refused = run_tool(dir, "inspect stapb.pcap");
  EXPECT_NE(refused.out.find("seq 40002: an STAP-B (RFC 6184 5.7.1) is not read"),
            std::string::npos)
      << refused.out.substr(0, 1500);
}

// The SDP's sprop parameter sets are the encoder's own; the stream carries all, some or none of
// them in-band (a sender that gives them only out of band leaves them out). Each that never
// arrived is named, with its parameter and place in it, as what the far end has only from the
// SDP; one that arrived is not. The stream still conforms: out-of-band sets are no fault.
TEST(InspectCapture, SpropSetsThatNeverArrivedInTheStreamAreNamed) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  struct Case {
    const char* what;
    bool hevc;
    std::vector<unsigned> left_out;  // nal_unit_types the stream does not carry
  };
  const Case cases[] = {
      {"h264_all_in_band", false, {}},
      {"h264_pps_out_of_band", false, {8}},
      {"h264_all_out_of_band", false, {7, 8}},
      {"hevc_all_in_band", true, {}},
      {"hevc_sps_and_pps_out_of_band", true, {33, 34}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = c.hevc ? "s.265" : "s.264";
    ASSERT_TRUE(encode(dir,
                       c.hevc ? "-c:v libx265 -x265-params log-level=error -f hevc"
                              : "-c:v libx264 -profile:v baseline -level 3.0 -f h264",
                       3, file, "320x240"));
    std::vector<Bytes> units = split_annexb(dir.read(file)), sent;
    std::string sprop[3];  // VPS, SPS, PPS (H.264: SPS, PPS in sprop[1], sprop[2])
    size_t size[3] = {};
    for (const Bytes& u : units) {
      const unsigned type = c.hevc ? (u[0] >> 1) & 0x3fu : u[0] & 0x1fu;
      const int kind = c.hevc ? (type >= 32 && type <= 34 ? static_cast<int>(type) - 32 : -1)
                              : (type == 7 || type == 8 ? static_cast<int>(type) - 6 : -1);
      if (kind >= 0 && sprop[kind].empty()) {
        sprop[kind] = base64(u);
        size[kind] = u.size();
      }
      if (std::find(c.left_out.begin(), c.left_out.end(), type) == c.left_out.end()) {
        sent.push_back(u);
      }
    }
    const std::string fmtp =
        c.hevc ? "sprop-vps=" + sprop[0] + ";sprop-sps=" + sprop[1] + ";sprop-pps=" + sprop[2]
               : "profile-level-id=42c01e;packetization-mode=1;sprop-parameter-sets=" + sprop[1] +
                     "," + sprop[2];
    dir.write("call.pcap",
              call_capture(Layout{}, packetize(sent, c.hevc), sdp_of(c.hevc, 96, fmtp), 96));
    const ToolRun r = run_tool(dir, "inspect call.pcap");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string event =
        "sprop parameter sets of the SDP of packet 2 that never arrived in "
        "the RTP stream: ";
    // Each set left out, by its parameter and its place there.
    std::string named;
    for (unsigned type : c.left_out) {
      const size_t kind = c.hevc ? type - 32 : type - 6;
      named += std::string(named.empty() ? "" : ", ") + (kind == 1 ? "SPS" : "PPS") + " (unit " +
               (c.hevc || kind == 1 ? "1" : "2") + " of " +
               (c.hevc ? (kind == 1 ? "sprop-sps" : "sprop-pps") : "sprop-parameter-sets") + ", " +
               std::to_string(size[kind]) + " bytes)";
    }
    const size_t at = r.out.find(event);
    if (named.empty()) {
      EXPECT_EQ(at, std::string::npos) << r.out;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_EQ(line.find(event + named + "; "), 0u) << line;
    // The stream's slices are read with them, as its decoder has them.
    EXPECT_NE(line.find(" read ahead of the stream's units, as the far end's decoder is given"),
              std::string::npos)
        << line;
    const size_t stream = r.out.find("payload type 96 (RTP SSRC 0x11223344): ");
    ASSERT_NE(stream, std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("\nunit 0 at offset 2: ") +
                             (named.rfind("SPS", 0) == 0 ? "SPS" : "PPS"),
                         stream),
              std::string::npos)
        << r.out.substr(stream);
    EXPECT_EQ(r.err.find("no SPS or PPS"), std::string::npos) << r.err;
    EXPECT_NE(line.find(c.hevc ? "; the far end has them only out of band, from the SDP, as RFC "
                                 "7798 7.1 allows"
                               : "only out of band, from the SDP, as RFC 6184 8.1 allows; a "
                                 "receiver that signals in-band-parameter-sets=1 discards "
                                 "out-of-band sets"),
              std::string::npos)
        << line;
    // What arrived is not named.
    if (c.left_out.size() == 1) {
      EXPECT_EQ(line.find("SPS"), std::string::npos) << line;
    }
  }
}

// Packet types that are not depacketized, one row each (the interleaved mode's of RFC 6184,
// RFC 7798's PACI), put among the packets of a real encoder's stream: the first is named in the
// stream's events with its packet type and RFC clause, counted on stderr, and the packets
// around it are read as before.
TEST(InspectCapture, RefusedPacketTypesAreNamedWithTheirRfc) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(
      encode(dir, "-c:v libx264 -profile:v baseline -level 3.0 -f h264", 3, "a.264", "320x240"));
  ASSERT_TRUE(
      encode(dir, "-c:v libx265 -x265-params log-level=error -f hevc", 3, "a.265", "320x240"));
  const std::vector<Payload> streams[2] = {packetize(split_annexb(dir.read("a.264")), false),
                                           packetize(split_annexb(dir.read("a.265")), true)};
  struct Refused {
    bool hevc;
    unsigned type;        // of the payload header
    const char* named;    // in the event
    const char* counted;  // on stderr
  };
  for (const Refused& c : {Refused{false, 25, "an STAP-B (RFC 6184 5.7.1)", "1 STAP-B"},
                           Refused{false, 26, "an MTAP16 (RFC 6184 5.7.2)", "1 MTAP16"},
                           Refused{false, 27, "an MTAP24 (RFC 6184 5.7.2)", "1 MTAP24"},
                           Refused{false, 29, "an FU-B (RFC 6184 5.8)", "1 FU-B"},
                           Refused{true, 50, "a PACI packet (RFC 7798 4.4.4)", "1 PACI packet"}}) {
    SCOPED_TRACE(c.named);
    std::vector<Payload> payloads = streams[c.hevc];
    const Bytes packet =
        c.hevc ? Bytes{static_cast<uint8_t>(c.type << 1), 1, 0x00, 0x02, 0x01, 0x00}
               : Bytes{static_cast<uint8_t>(0x60 | c.type), 0x00, 0x01, 0x00, 0x02, 0x09, 0xf0};
    payloads.insert(payloads.begin() + 2, Payload{packet, 0, false});
    dir.write("refused.pcap", call_capture(Layout{}, payloads, sdp_of(c.hevc, 96, ""), 96));
    const ToolRun r = run_tool(dir, "inspect refused.pcap");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string why =
        c.hevc ? "payload content information" : "of the interleaved mode, packetization-mode 2";
    EXPECT_NE(r.out.find("seq 40002: " + std::string(c.named) + " is not read (packet type " +
                         std::to_string(c.type) + ", " + why + "); its packets are skipped"),
              std::string::npos)
        << r.out.substr(0, 1500);
    EXPECT_NE(r.err.find("RTP SSRC 0x11223344: 1 packets of types that are not depacketized are "
                         "not read (" +
                         std::string(c.counted) + ")"),
              std::string::npos)
        << r.err;
    // The packets after it are read: every picture is counted.
    EXPECT_NE(r.out.find("3 (1 " + std::string(c.hevc ? "IRAP" : "IDR") + ")"), std::string::npos)
        << r.out.substr(0, 1500);
  }
}

// The listing of the test's RTP stream in inspect's output.
std::string stream_listing(const std::string& out) {
  const size_t at = out.find("payload type 96 (RTP SSRC 0x11223344): ");
  return at == std::string::npos ? std::string() : out.substr(at);
}

// A listing without what differs between captures of the same stream: the packet numbers
// (offsets) of its units and the packet of the SDP.
std::string listing_shape(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (line.rfind("unit ", 0) == 0) line = line.substr(0, line.find(" at offset"));
    if (line.rfind("  payload type ", 0) == 0) line = "payload type";
    out += line + "\n";
    at = end + 1;
  }
  return out;
}

// RTP packets over IPv4 and IPv6 sent as IP fragments of 256 bytes (a large STAP-A or FU
// datagram a path of small MTU fragments), in order and last fragment first: reassembled by
// Identification, addresses and protocol, they read as the unfragmented capture does, with the
// same parameter sets and packets; tshark, where installed, reassembles as many RTP packets. A
// datagram with a lost fragment is named on stderr with its fragments' packets, and its RTP
// packet counts as lost.
TEST(InspectCapture, IpFragmentsAreReassembled) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(
      encode(dir, "-c:v libx264 -profile:v baseline -level 3.0 -f h264", 5, "a.264", "640x360"));
  const std::vector<Payload> payloads = packetize(split_annexb(dir.read("a.264")), false);
  const std::string sdp = sdp_of(false, 96, "profile-level-id=42c01e;packetization-mode=1");
  for (bool ipv6 : {false, true}) {
    Layout whole;
    whole.ipv6 = ipv6;
    dir.write("whole.pcap", call_capture(whole, payloads, sdp, 96));
    const ToolRun expected = run_tool(dir, "inspect whole.pcap");
    ASSERT_EQ(expected.status, 0) << expected.out << expected.err;
    ASSERT_NE(stream_listing(expected.out), "");
    for (bool reversed : {false, true}) {
      SCOPED_TRACE(std::string(ipv6 ? "ipv6" : "ipv4") + (reversed ? ", reversed" : ""));
      Layout l = whole;
      l.fragment = 256;
      l.reversed = reversed;
      dir.write("fragments.pcap", call_capture(l, payloads, sdp, 96));
      const ToolRun r = run_tool(dir, "inspect fragments.pcap");
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      // The same listing; the packet numbers (offsets) of the units differ, so only their lines
      // up to the offset are compared.
      EXPECT_EQ(listing_shape(stream_listing(r.out)), listing_shape(stream_listing(expected.out)));
      EXPECT_NE(r.out.find("lost                                         none"), std::string::npos);
      const ToolRun tshark = run_shell(dir,
                                       "command -v tshark > /dev/null || exit 77; tshark -r "
                                       "fragments.pcap -d udp.port==5004,rtp -Y "
                                       "rtp.ssrc==0x11223344 -T fields -e rtp.seq 2>/dev/null | "
                                       "wc -l");
      if (tshark.status != 77) {
        EXPECT_EQ(std::stoul("0" + tshark.out), payloads.size()) << tshark.err;
      }
    }
    // The second fragment of the first fragmented RTP datagram lost (after the SIP INVITE and
    // 200 OK, fragmented too).
    Layout lossy = whole;
    lossy.fragment = 256;
    lossy.lose_fragment_of = 2;
    dir.write("lossy.pcap", call_capture(lossy, payloads, sdp, 96));
    const ToolRun r = run_tool(dir, "inspect lossy.pcap");
    const std::string datagram = ipv6 ? "IPv6 datagram 0x00001233 from [fd00::1] to "
                                        "[fd00::2] (protocol 17), "
                                      : "IPv4 datagram 0x1233 from 192.0.2.1 to 192.0.2.2 "
                                        "(protocol 17), ";
    EXPECT_NE(r.err.find(datagram), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": not reassembled (fragments of it never came), its payload is not read"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("lost                                         1 (seq "), std::string::npos)
        << stream_listing(r.out).substr(0, 1500);
  }
}

// RTP over TCP (RFC 4571: each packet after its 16-bit length), the flow cut into segments of
// 700 bytes so that packets span segments and segments hold several, its sequence numbers
// wrapping: read as the same stream over UDP is, also with a segment out of order and one
// retransmitted. A segment never captured is named on stderr with the bytes missing, and the
// packets in it are lost, the framing found again after it.
TEST(InspectCapture, RtpOverTcpIsReadByItsFraming) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(
      encode(dir, "-c:v libx264 -profile:v baseline -level 3.0 -f h264", 5, "a.264", "640x360"));
  const std::vector<Payload> payloads = packetize(split_annexb(dir.read("a.264")), false);
  const std::string sdp = sdp_of(false, 96, "profile-level-id=42c01e;packetization-mode=1");
  dir.write("udp.pcap", call_capture(Layout{}, payloads, sdp, 96));
  const ToolRun expected = run_tool(dir, "inspect udp.pcap");
  ASSERT_EQ(expected.status, 0) << expected.out << expected.err;
  ASSERT_NE(stream_listing(expected.out), "");
  struct Order {
    const char* what;
    int swap, repeat;
  };
  for (const Order& o : {Order{"in_order", -1, -1}, Order{"swapped", 3, -1},
                         Order{"retransmitted", -1, 2}, Order{"both", 1, 4}}) {
    SCOPED_TRACE(o.what);
    Layout l;
    l.rtp_tcp = 700;
    l.tcp_swap = o.swap;
    l.tcp_repeat = o.repeat;
    dir.write("tcp.pcap", call_capture(l, payloads, sdp, 96));
    const ToolRun r = run_tool(dir, "inspect tcp.pcap");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(listing_shape(stream_listing(r.out)), listing_shape(stream_listing(expected.out)));
  }
  Layout lossy;
  lossy.rtp_tcp = 700;
  lossy.tcp_lose = 4;
  dir.write("lossy.pcap", call_capture(lossy, payloads, sdp, 96));
  const ToolRun r = run_tool(dir, "inspect lossy.pcap");
  EXPECT_NE(r.err.find("TCP flow 192.0.2.1:5004 -> 192.0.2.2:5004 (RTP, RFC 4571): 700 bytes "
                       "never captured in 1 gaps; the RTP packets in them are lost, and the "
                       "framing is found again after each"),
            std::string::npos)
      << r.err;
  // The packets with a byte in the lost segment (bytes 2800 to 3499 of the flow) are lost; those
  // after it are read.
  std::string lost;
  size_t count = 0, at = 0;
  for (size_t i = 0; i < payloads.size(); ++i) {
    const size_t end = at + 2 + 12 + payloads[i].bytes.size();
    if (end > 2800 && at < 3500) {
      lost += (count++ ? ", " : "") + std::to_string(40000 + i);
    }
    at = end;
  }
  ASSERT_GT(count, 0u);
  const std::string listed = stream_listing(r.out);
  EXPECT_NE(listed.find("lost                                         " + std::to_string(count) +
                        " (seq " + lost + ")"),
            std::string::npos)
      << listed.substr(0, 600);
  EXPECT_NE(listed.find("packets                                      " +
                        std::to_string(payloads.size() - count) + ", seq 40000 to " +
                        std::to_string(40000 + payloads.size() - 1)),
            std::string::npos)
      << listed.substr(0, 600);
}

// RTP packets whose header is broken (a header extension that runs past the packet, a padding
// count larger than the packet or 0) are skipped, the stream around them read: they once made
// the reader copy from past the packet's end.
TEST(InspectCapture, BrokenRtpHeadersAreSkipped) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(
      encode(dir, "-c:v libx264 -profile:v baseline -level 3.0 -f h264", 3, "a.264", "320x240"));
  const std::vector<Payload> payloads = packetize(split_annexb(dir.read("a.264")), false);
  CaptureWriter w{Layout{}};
  const std::string sdp = sdp_of(false, 96, "profile-level-id=42c01e;packetization-mode=1");
  w.sip(sip_message("INVITE sip:bob@192.0.2.2 SIP/2.0", sdp), 1000);
  auto rtp = [](uint8_t first, unsigned seq, const Bytes& payload) {
    Bytes b = {first, 96};
    put16(&b, seq);
    put32(&b, 0);
    put32(&b, 0x11223344);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
  };
  for (size_t i = 0; i < payloads.size(); ++i) {
    w.udp(5004, 5004, rtp(0x80, static_cast<unsigned>(40000 + i), payloads[i].bytes), 2000 + i);
    if (i != 1) continue;
    // Extension (X) and padding (P) with nine CSRCs: the extension's length runs past the end.
    w.udp(5004, 5004, rtp(0xb9, 50000, Bytes(118, 0xb9)), 2000 + i);
    // Padding (P) whose count is larger than the packet, and 0.
    w.udp(5004, 5004, rtp(0xa0, 50001, Bytes(20, 0xff)), 2000 + i);
    w.udp(5004, 5004, rtp(0xa0, 50002, Bytes(20, 0x00)), 2000 + i);
  }
  dir.write("broken.pcap", w.bytes());
  const ToolRun r = run_tool(dir, "inspect broken.pcap");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("  packets                                      " +
                       std::to_string(payloads.size()) + ", seq 40000 to " +
                       std::to_string(40000 + payloads.size() - 1)),
            std::string::npos)
      << stream_listing(r.out).substr(0, 600);
}

}  // namespace
