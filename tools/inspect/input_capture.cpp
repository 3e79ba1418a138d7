// Call captures through libpcap: pcap and pcapng files of RTP over UDP (IPv4 and IPv6, fragments
// reassembled; Ethernet, Linux cooked and raw IP captures) or over TCP (RFC 4571 framing). Each RTP
// stream (SSRC) is put in sequence-number order and depacketized by RFC 6184 (single NAL unit,
// STAP-A, FU-A) or RFC 7798 (single, AP, FU; DONL when sprop-max-don-diff is above 0) into the
// units it carried; its codec and payload type come from the SDP in the capture (SIP over UDP or
// TCP), from --sdp, or from --codec with --pt. Every SDP found is a group of its own as an offer
// is; each stream is a group with the offer's or answer's parameters for its payload type (so that
// its parameter sets are checked against them), its packets, losses, the parameter sets with the
// packet and time at which each first arrived, and every change of SPS with whether an IDR
// followed.
#include "inspect/input_capture.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <pcap/pcap.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "inspect/input_digest.h"

namespace vtptool::input_detail {
namespace {

using Bytes = std::vector<uint8_t>;

// libpcap is loaded when the input is a capture, as libavformat is for containers.
struct Pcap {
  decltype(&::pcap_fopen_offline) fopen_offline;
  decltype(&::pcap_next_ex) next_ex;
  decltype(&::pcap_datalink) datalink;
  decltype(&::pcap_close) close;
};

const Pcap* load_pcap() {
  static const Pcap* loaded = []() -> const Pcap* {
    void* h = nullptr;
    for (const char* name : {"libpcap.so.0.8", "libpcap.so.1", "libpcap.so"}) {
      if ((h = dlopen(name, RTLD_NOW | RTLD_LOCAL)) != nullptr) break;
    }
    if (h == nullptr) return nullptr;
    static Pcap p;
    bool all = true;
    auto get = [&](auto* fn, const char* name) {
      void* sym = dlsym(h, name);
      all = all && sym != nullptr;
      std::memcpy(fn, &sym, sizeof sym);
    };
    get(&p.fopen_offline, "pcap_fopen_offline");
    get(&p.next_ex, "pcap_next_ex");
    get(&p.datalink, "pcap_datalink");
    get(&p.close, "pcap_close");
    return all ? &p : nullptr;
  }();
  return loaded;
}

// The capture file: the bytes already read, then the rest of the descriptor.
struct Source {
  int fd;
  const std::vector<uint8_t>* head;
  size_t given = 0;
  bool failed = false;
};

ssize_t source_read(void* cookie, char* buf, size_t size) {
  auto* s = static_cast<Source*>(cookie);
  if (s->given < s->head->size()) {
    const size_t n = std::min(size, s->head->size() - s->given);
    std::memcpy(buf, s->head->data() + s->given, n);
    s->given += n;
    return static_cast<ssize_t>(n);
  }
  for (;;) {
    const ssize_t n = ::read(s->fd, buf, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) s->failed = true;
    return n;
  }
}

uint16_t be16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

std::string address(const uint8_t* a, bool v6, uint16_t port) {
  char b[64];
  if (!v6) {
    std::snprintf(b, sizeof b, "%u.%u.%u.%u:%u", a[0], a[1], a[2], a[3], port);
    return b;
  }
  // The text form of RFC 5952 (the longest run of zero groups as "::"), as tshark shows it.
  if (inet_ntop(AF_INET6, a, b, sizeof b) == nullptr) return "[?]:" + std::to_string(port);
  return "[" + std::string(b) + "]:" + std::to_string(port);
}

// One UDP or TCP payload of the capture.
struct Datagram {
  bool udp = false;
  std::string src, dst;
  uint16_t dst_port = 0;
  const uint8_t* data = nullptr;
  size_t size = 0;
  uint32_t tcp_seq = 0;  // TCP: the sequence number of the first byte, and the flags
  uint8_t tcp_flags = 0;
};

// The UDP or TCP segment at `p` of an IP packet (protocol `proto` from `src` to `dst`): its
// payload. False for anything else.
bool transport(unsigned proto, const uint8_t* src, const uint8_t* dst, bool v6, const uint8_t* p,
               size_t n, Datagram* d) {
  if (proto == 17) {
    if (n < 8) return false;
    d->udp = true;
    d->src = address(src, v6, be16(p));
    d->dst = address(dst, v6, be16(p + 2));
    d->dst_port = be16(p + 2);
    d->data = p + 8;
    const size_t udp_len = be16(p + 4);
    d->size = std::min(n - 8, udp_len >= 8 ? udp_len - 8 : size_t{0});
    return true;
  }
  if (proto == 6) {
    if (n < 20) return false;
    const size_t off = static_cast<size_t>(p[12] >> 4) * 4;
    if (off < 20 || off > n) return false;
    d->udp = false;
    d->src = address(src, v6, be16(p));
    d->dst = address(dst, v6, be16(p + 2));
    d->dst_port = be16(p + 2);
    d->data = p + off;
    d->size = n - off;
    d->tcp_seq = be32(p + 4);
    d->tcp_flags = p[13];
    return true;
  }
  return false;
}

// A TCP flow's bytes in sequence order (RFC 9293 3.4): a segment ahead of the next expected byte
// is held (at most kMaxAhead of them), a retransmitted one trimmed to what is new.
class TcpFlow {
 public:
  static constexpr size_t kMaxAhead = 256;

  // The flow's next bytes after segment `d`, in order (empty when it brought none).
  std::string take(const Datagram& d) {
    std::string out;
    uint32_t seq = d.tcp_seq;
    if ((d.tcp_flags & 0x02u) != 0) {  // SYN: its sequence number is the byte before the data
      have_ = true;
      next_ = ++seq;
    }
    if (!have_) {
      have_ = true;
      next_ = seq;
    }
    if (d.size == 0) return out;
    place(seq, reinterpret_cast<const char*>(d.data), d.size, &out);
    // Segments held that now join on.
    for (bool joined = true; joined && !ahead_.empty();) {
      joined = false;
      for (auto it = ahead_.begin(); it != ahead_.end(); ++it) {
        if (static_cast<int32_t>(it->first - next_) > 0) continue;
        const std::pair<uint32_t, std::string> held = *it;
        ahead_.erase(it);
        place(held.first, held.second.data(), held.second.size(), &out);
        joined = true;
        break;
      }
    }
    if (ahead_.size() > kMaxAhead) {
      // A gap that did not fill: go on from the first segment held after it.
      jump();
      return out + join();
    }
    return out;
  }

  // At the end of the flow: the segments held past gaps that never filled, in order.
  std::string flush() {
    std::string out;
    while (!ahead_.empty()) {
      jump();
      out += join();
    }
    return out;
  }

  // How many gaps the flow has gone on past.
  size_t jumps() const { return gaps_; }

  // Bytes of the flow never seen (a gap left by lost segments, or still open at the end).
  uint64_t missing() const {
    uint64_t m = missing_;
    if (!ahead_.empty()) {
      uint32_t first = ahead_.begin()->first;
      for (const auto& [seq, bytes] : ahead_) {
        if (static_cast<int32_t>(seq - first) < 0) first = seq;
      }
      m += first - next_;
    }
    return m;
  }
  size_t gaps() const { return gaps_ + (ahead_.empty() ? 0 : 1); }

 private:
  // Goes on from the first segment held, past the bytes missing before it.
  void jump() {
    auto first = ahead_.begin();
    for (auto it = ahead_.begin(); it != ahead_.end(); ++it) {
      if (static_cast<int32_t>(it->first - first->first) < 0) first = it;
    }
    missing_ += first->first - next_;
    ++gaps_;
    next_ = first->first;
  }

  // The segments held that join on at the next byte.
  std::string join() {
    std::string out;
    for (bool joined = true; joined && !ahead_.empty();) {
      joined = false;
      for (auto it = ahead_.begin(); it != ahead_.end(); ++it) {
        if (static_cast<int32_t>(it->first - next_) > 0) continue;
        const std::pair<uint32_t, std::string> held = *it;
        ahead_.erase(it);
        place(held.first, held.second.data(), held.second.size(), &out);
        joined = true;
        break;
      }
    }
    return out;
  }

  void place(uint32_t seq, const char* p, size_t n, std::string* out) {
    const auto delta = static_cast<int32_t>(seq - next_);
    if (delta > 0) {
      auto& held = ahead_[seq];
      if (held.size() < n) held.assign(p, n);
      return;
    }
    const auto old = static_cast<size_t>(-static_cast<int64_t>(delta));
    if (old >= n) return;  // all of it seen already
    out->append(p + old, n - old);
    next_ += static_cast<uint32_t>(n - old);
  }

  bool have_ = false;
  uint32_t next_ = 0;
  std::map<uint32_t, std::string> ahead_;
  uint64_t missing_ = 0;
  size_t gaps_ = 0;
};

// A fragment of an IP datagram: an IPv4 packet with more-fragments set or a fragment offset
// (RFC 791 3.2), or an IPv6 packet with a Fragment header (RFC 8200 4.5).
struct Fragment {
  bool v6 = false;
  uint32_t id = 0;  // Identification
  unsigned proto = 0;
  const uint8_t *src = nullptr, *dst = nullptr;
  size_t offset = 0;  // bytes into the datagram's payload
  bool more = false;
  const uint8_t* data = nullptr;
  size_t size = 0;
};

enum class IpRead { kNone, kDatagram, kFragment };

// The IP packet at `p` (IPv4 or IPv6): its UDP or TCP payload, or the fragment it is.
IpRead ip_payload(const uint8_t* p, size_t n, Datagram* d, Fragment* f) {
  if (n < 1) return IpRead::kNone;
  const unsigned version = p[0] >> 4;
  const uint8_t *src = nullptr, *dst = nullptr;
  unsigned proto = 0;
  size_t at = 0;
  bool v6 = false;
  if (version == 4) {
    if (n < 20) return IpRead::kNone;
    const size_t ihl = static_cast<size_t>(p[0] & 0x0fu) * 4;
    const size_t total = be16(p + 2);
    if (ihl < 20 || total < ihl || total > n) return IpRead::kNone;
    n = total;
    proto = p[9];
    src = p + 12;
    dst = p + 16;
    at = ihl;
    const unsigned flags_offset = be16(p + 6);
    if ((flags_offset & 0x3fffu) != 0) {  // MF, or a fragment offset
      *f = Fragment{false,
                    be16(p + 4),
                    proto,
                    src,
                    dst,
                    (flags_offset & 0x1fffu) * size_t{8},
                    (flags_offset & 0x2000u) != 0,
                    p + at,
                    n - at};
      return IpRead::kFragment;
    }
  } else if (version == 6) {
    if (n < 40) return IpRead::kNone;
    v6 = true;
    const size_t total = 40 + static_cast<size_t>(be16(p + 4));
    if (total > n) return IpRead::kNone;
    n = total;
    proto = p[6];
    src = p + 8;
    dst = p + 24;
    at = 40;
    // Hop-by-hop, routing and destination options headers; a Fragment header.
    while ((proto == 0 || proto == 43 || proto == 60 || proto == 44) && at + 8 <= n) {
      if (proto == 44) {
        const unsigned offset_m = be16(p + at + 2);
        *f = Fragment{true,
                      be32(p + at + 4),
                      p[at],
                      src,
                      dst,
                      (offset_m & 0xfff8u),
                      (offset_m & 1u) != 0,
                      p + at + 8,
                      n - at - 8};
        return IpRead::kFragment;
      }
      proto = p[at];
      at += (static_cast<size_t>(p[at + 1]) + 1) * 8;
    }
  } else {
    return IpRead::kNone;
  }
  if (at > n) return IpRead::kNone;
  return transport(proto, src, dst, v6, p + at, n - at, d) ? IpRead::kDatagram : IpRead::kNone;
}

// IP datagrams put together from their fragments: by Identification, source, destination and
// protocol (RFC 791 3.2; RFC 8200 4.5), each fragment at its offset, the datagram complete when
// the one without more-fragments has come and no byte before its end is missing. Memory is
// bounded: at most kMaxDatagrams at a time (the oldest given up for a new one), none held longer
// than kFragmentSeconds of capture time (the reassembly timeout of a host), none larger than an
// IP datagram's 65535 bytes.
class Reassembly {
 public:
  static constexpr size_t kMaxDatagrams = 64;
  static constexpr double kFragmentSeconds = 30;
  static constexpr size_t kMaxPayload = 65535;

  // Takes a fragment; true with `*out` the payload (at the protocol's header) when it completes
  // its datagram.
  bool add(const Fragment& f, uint64_t frame, double time, Bytes* out, unsigned* proto,
           const uint8_t** src, const uint8_t** dst) {
    expire(time);
    std::string key(f.v6 ? "6" : "4");
    key.append(reinterpret_cast<const char*>(f.src), f.v6 ? 16 : 4);
    key.append(reinterpret_cast<const char*>(f.dst), f.v6 ? 16 : 4);
    key += static_cast<char>(f.proto);
    for (int i = 0; i < 4; ++i) key += static_cast<char>(f.id >> (8 * i));
    auto it = pending_.find(key);
    if (it == pending_.end()) {
      if (pending_.size() >= kMaxDatagrams) {
        auto oldest = pending_.begin();
        for (auto i = pending_.begin(); i != pending_.end(); ++i) {
          if (i->second.first_time < oldest->second.first_time) oldest = i;
        }
        give_up(oldest->second, "more than " + std::to_string(kMaxDatagrams) +
                                    " datagrams were being reassembled at once");
        pending_.erase(oldest);
      }
      it = pending_.emplace(key, Held{}).first;
      Held& h = it->second;
      h.v6 = f.v6;
      h.id = f.id;
      h.proto = f.proto;
      std::memcpy(h.src, f.src, f.v6 ? 16 : 4);
      std::memcpy(h.dst, f.dst, f.v6 ? 16 : 4);
      h.first_frame = frame;
      h.first_time = time;
    }
    Held& h = it->second;
    h.last_frame = frame;
    ++h.fragments;
    if (f.offset + f.size > kMaxPayload) {
      give_up(h, "a fragment ends past the 65535 bytes of an IP datagram");
      pending_.erase(it);
      return false;
    }
    if (h.bytes.size() < f.offset + f.size) h.bytes.resize(f.offset + f.size);
    std::memcpy(h.bytes.data() + f.offset, f.data, f.size);
    h.ranges.emplace_back(f.offset, f.offset + f.size);
    if (!f.more) h.total = f.offset + f.size;
    if (h.total == 0 || !covered(&h)) return false;
    h.bytes.resize(h.total);
    ++completed_;
    *out = std::move(h.bytes);
    *proto = h.proto;
    std::memcpy(src_, h.src, sizeof src_);
    std::memcpy(dst_, h.dst, sizeof dst_);
    *src = src_;
    *dst = dst_;
    pending_.erase(it);
    return true;
  }

  // Gives up the datagrams still incomplete at the end of the capture.
  void finish() {
    for (auto& [key, h] : pending_) give_up(h, "fragments of it never came");
    pending_.clear();
  }

  // What was given up, for stderr.
  std::vector<std::string> dropped;
  size_t dropped_count = 0;
  size_t completed_ = 0;

 private:
  struct Held {
    bool v6 = false;
    uint32_t id = 0;
    unsigned proto = 0;
    uint8_t src[16] = {}, dst[16] = {};
    Bytes bytes;
    std::vector<std::pair<size_t, size_t>> ranges;
    size_t total = 0;  // known once the last fragment has come
    uint64_t first_frame = 0, last_frame = 0;
    double first_time = 0;
    size_t fragments = 0;
  };

  static bool covered(Held* h) {
    std::sort(h->ranges.begin(), h->ranges.end());
    size_t end = 0;
    for (const auto& [a, b] : h->ranges) {
      if (a > end) return false;
      end = std::max(end, b);
    }
    return end >= h->total;
  }

  void expire(double now) {
    for (auto i = pending_.begin(); i != pending_.end();) {
      if (now - i->second.first_time > kFragmentSeconds) {
        give_up(i->second, "its fragments did not complete it within " +
                               std::to_string(static_cast<int>(kFragmentSeconds)) + " s");
        i = pending_.erase(i);
      } else {
        ++i;
      }
    }
  }

  void give_up(const Held& h, const std::string& why) {
    ++dropped_count;
    if (dropped.size() >= 20) return;
    size_t have = 0, end = 0;
    std::vector<std::pair<size_t, size_t>> r = h.ranges;
    std::sort(r.begin(), r.end());
    for (const auto& [a, b] : r) {
      if (b > end) have += b - std::max(a, end);
      end = std::max(end, b);
    }
    char id[16];
    std::snprintf(id, sizeof id, "0x%0*x", h.v6 ? 8 : 4, h.id);
    dropped.push_back(
        std::string(h.v6 ? "IPv6" : "IPv4") + " datagram " + id + " from " +
        address(h.src, h.v6, 0).substr(0, address(h.src, h.v6, 0).rfind(':')) + " to " +
        address(h.dst, h.v6, 0).substr(0, address(h.dst, h.v6, 0).rfind(':')) + " (protocol " +
        std::to_string(h.proto) + "), " + std::to_string(h.fragments) + " fragments in packets " +
        std::to_string(h.first_frame) + " to " + std::to_string(h.last_frame) + ", " +
        std::to_string(have) + " bytes" + (h.total ? " of " + std::to_string(h.total) : "") +
        ": not reassembled (" + why + "), its payload is not read");
  }

  std::map<std::string, Held> pending_;
  uint8_t src_[16] = {}, dst_[16] = {};
};

// The IP packet inside a link-layer frame.
bool link_payload(int linktype, const uint8_t* p, size_t n, const uint8_t** ip, size_t* ip_n) {
  size_t at = 0;
  uint16_t type = 0;
  switch (linktype) {
    case DLT_EN10MB:
      if (n < 14) return false;
      type = be16(p + 12);
      at = 14;
      while ((type == 0x8100 || type == 0x88a8) && at + 4 <= n) {  // VLAN tags
        type = be16(p + at + 2);
        at += 4;
      }
      break;
    case DLT_LINUX_SLL:
      if (n < 16) return false;
      type = be16(p + 14);
      at = 16;
      break;
    case DLT_LINUX_SLL2:
      if (n < 20) return false;
      type = be16(p);
      at = 20;
      break;
    case DLT_NULL:
    case DLT_LOOP:
      if (n < 4) return false;
      at = 4;
      type = 0x0800;  // the family is checked by the IP version
      break;
    case DLT_RAW:
    case 228:  // DLT_IPV4
    case 229:  // DLT_IPV6
      type = 0x0800;
      break;
    default:
      return false;
  }
  if (type != 0x0800 && type != 0x86dd) return false;
  *ip = p + at;
  *ip_n = n - at;
  return at <= n;
}

// What an SDP says of a payload type: its encoding (a=rtpmap) and its a=fmtp group.
struct Negotiated {
  StreamCodec codec = StreamCodec::kUnknown;
  std::string encoding, from;  // "H264/90000"; which SDP
  uint64_t frame = 0;          // the packet of that SDP (0: --sdp)
  InputGroup fmtp;             // params of its a=fmtp line (none when it had none)
  bool have_fmtp = false;
  int don_diff = 0;          // sprop-max-don-diff
  std::vector<Bytes> sprop;  // the parameter sets of its sprop-* parameters
};

// Collects the groups of an SDP body.
class SdpSink : public UnitSink {
 public:
  bool group(size_t, const InputGroup& g) override {
    groups.push_back(g);
    units.emplace_back();
    return true;
  }
  bool unit(InputUnit&& u, size_t) override {
    units.back().push_back(std::move(u));
    return true;
  }
  std::vector<InputGroup> groups;
  std::vector<std::vector<InputUnit>> units;
};

std::string_view trim_view(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// One RTP packet, kept in the stream's reordering window.
struct Packet {
  uint64_t seq = 0;  // extended
  uint32_t rtp_time = 0;
  bool marker = false;
  double time = 0;
  uint64_t frame = 0;
  std::vector<uint8_t> payload;
};

// Packets held to put a stream in sequence order (arrivals out of order by more are late).
constexpr size_t kReorder = 64;

struct Stream {
  uint32_t ssrc = 0;
  int pt = -1;
  std::string src, dst;
  Negotiated neg;
  std::unique_ptr<DigestSink> sink;
  std::map<uint64_t, Packet> window;
  bool have_seq = false;
  uint64_t last_ext = 0, next = 0, first_seq = 0, last_seq = 0;
  uint64_t packets = 0, late = 0, duplicates = 0;
  double first_time = 0, last_time = 0;
  std::vector<uint64_t> lost;
  std::vector<std::string> events;  // changes of SPS, incomplete units, refusals
  std::vector<Bytes> unstated;      // parameter sets not among the SDP's sprop ones
  std::vector<bool> sprop_arrived;  // of each of the SDP's sprop parameter sets
  bool kind_arrived[3] = {};        // a VPS, SPS, PPS (H.264: an SPS, PPS) came in-band
  std::vector<Bytes> given_first;   // sprop sets of no kind that came, read before the stream
  // A unit reassembled from FU fragments.
  std::vector<uint8_t> fu;
  bool in_fu = false;
  uint64_t fu_seq = 0, fu_frame = 0;
  double fu_time = 0;
  uint32_t fu_rtp = 0;
  // The last SPS content, and a change waiting for the next picture.
  std::vector<uint8_t> sps;
  size_t sps_changes = 0;
  std::string pending_change;
  size_t refused = 0;
  std::map<std::string, size_t> refused_by_name;  // packets not read, by their packet type
};

// What a unit left incomplete was, by its nal_unit_type (Table 7-1 of each).
const char* unit_name(bool h264, unsigned t) {
  if (h264) {
    if (t == 5) return "IDR slice";
    if (t >= 1 && t <= 4) return "slice";
    if (t == 6) return "SEI";
    if (t == 7) return "SPS";
    return t == 8 ? "PPS" : "unit";
  }
  if (t == 32) return "VPS";
  if (t == 33) return "SPS";
  if (t == 34) return "PPS";
  if (t >= 16 && t <= 21) return "IRAP slice";
  if (t <= 9) return "slice";
  return t == 39 || t == 40 ? "SEI" : "unit";
}

// A TCP flow: SIP, whose bytes are searched for SDP bodies, or RTP framed by RFC 4571.
struct Flow {
  TcpFlow order;
  enum class Kind { kUnknown, kSip, kRtp, kOther } kind = Kind::kUnknown;
  std::string bytes;  // not yet taken
  std::string src, dst;
  bool resync = false;       // bytes went missing: its framing is being found again
  std::set<uint32_t> ssrcs;  // of the RTP packets it carried (at most 64 kept)
  uint64_t last_frame = 0;
  double last_time = 0;
};

class Capture {
 public:
  Capture(Digest* d, const CaptureOptions& o) : d_(d), o_(o) {
    if (!o.sdp.empty()) add_sdp(o.sdp, "--sdp");
  }

  void packet(uint64_t frame, double time, const uint8_t* p, size_t n, int linktype) {
    const uint8_t* ip = nullptr;
    size_t ip_n = 0;
    Datagram dg;
    Fragment f;
    if (!link_payload(linktype, p, n, &ip, &ip_n)) return;
    const IpRead read = ip_payload(ip, ip_n, &dg, &f);
    if (read == IpRead::kNone) return;
    Bytes whole;
    if (read == IpRead::kFragment) {
      unsigned proto = 0;
      const uint8_t *src = nullptr, *dst = nullptr;
      if (!fragments_.add(f, frame, time, &whole, &proto, &src, &dst) ||
          !transport(proto, src, dst, f.v6, whole.data(), whole.size(), &dg)) {
        return;
      }
    }
    if (!dg.udp) {
      tcp(frame, time, dg);
      return;
    }
    if (looks_like_sip(dg.data, dg.size)) {
      std::string text(reinterpret_cast<const char*>(dg.data), dg.size);
      scan_sip(&text, frame);
      return;
    }
    rtp(frame, time, dg);
  }

  void finish() {
    for (auto& [key, f] : tcp_) {
      // Segments held past a gap that never filled: read after it.
      if (f.kind != Flow::Kind::kSip) {
        feed(&f, f.order.flush(), true, true, f.last_frame, f.last_time);
      }
    }
    for (const auto& [key, f] : tcp_) {
      if (f.order.missing() == 0 || f.kind == Flow::Kind::kOther) continue;
      notes_.push_back("TCP flow " + f.src + " -> " + f.dst + " (" +
                       (f.kind == Flow::Kind::kRtp || f.resync ? "RTP, RFC 4571" : "SIP") +
                       "): " + std::to_string(f.order.missing()) + " bytes never captured in " +
                       std::to_string(f.order.gaps()) + " gaps" +
                       (f.kind == Flow::Kind::kRtp || f.resync
                            ? "; the RTP packets in them are lost, and the framing is found "
                              "again after each"
                            : ""));
    }
    fragments_.finish();
    for (const std::string& d : fragments_.dropped) notes_.push_back(d);
    if (fragments_.dropped_count > fragments_.dropped.size()) {
      notes_.push_back("... and " +
                       std::to_string(fragments_.dropped_count - fragments_.dropped.size()) +
                       " more IP datagrams not reassembled");
    }
    for (auto& [key, s] : streams_) {
      flush(&s, true);
      end_fu(&s, 0, false);
      if (!s.pending_change.empty())
        s.events.push_back(s.pending_change + ", and no picture after it");
      sprops_not_arrived(&s);
      describe(&s);
    }
  }

 private:
  // A TCP segment: its flow's new bytes in order; SIP messages, or RTP packets each after its
  // 16-bit length (RFC 4571 2), told from the flow's first bytes.
  void tcp(uint64_t frame, double time, const Datagram& dg) {
    Flow& f = tcp_[dg.src + ">" + dg.dst];
    if (f.src.empty()) {
      f.src = dg.src;
      f.dst = dg.dst;
    }
    f.last_frame = frame;
    f.last_time = time;
    const size_t gaps = f.order.jumps();
    std::string fresh = f.order.take(dg);
    feed(&f, std::move(fresh), f.order.jumps() != gaps, false, frame, time);
  }

  // The flow's next bytes in order (`gap`: some went missing before or among them; `end`: the
  // last of the capture).
  void feed(Flow* f, std::string fresh, bool gap, bool end, uint64_t frame, double time) {
    if (fresh.empty()) return;
    if (gap && f->kind == Flow::Kind::kRtp) {
      // The lengths after a gap are found again as at the start of a flow.
      f->kind = Flow::Kind::kUnknown;
      f->bytes.clear();
      f->resync = true;
    }
    f->bytes += fresh;
    if (f->kind == Flow::Kind::kUnknown) {
      const auto* b = reinterpret_cast<const uint8_t*>(f->bytes.data());
      if (!f->resync && looks_like_sip(b, f->bytes.size())) {
        f->kind = Flow::Kind::kSip;
      } else {
        // RFC 4571 frames, from the first byte or (a capture begun inside the flow, bytes lost)
        // from the first offset at which two frames follow one another.
        const size_t n = f->bytes.size();
        int found = 0;
        size_t at = 0;
        for (; at < std::min<size_t>(n, kResync) && found == 0; ++at) {
          found = framed(b + at, n - at, end, f->ssrcs);
        }
        if (found == -1) return;  // more bytes are needed to tell
        if (found == 0) {
          if (n < kResync) return;
          f->kind = Flow::Kind::kOther;
        } else {
          f->kind = Flow::Kind::kRtp;
          f->bytes.erase(0, at - 1);
        }
      }
    }
    if (f->kind == Flow::Kind::kSip) {
      scan_sip(&f->bytes, frame);
      if (f->bytes.size() > (size_t{1} << 20)) f->bytes.erase(0, f->bytes.size() - 65536);
      return;
    }
    if (f->kind != Flow::Kind::kRtp) {
      f->bytes.clear();
      return;
    }
    size_t at = 0;
    while (f->bytes.size() - at >= 2) {
      const size_t len = be16(reinterpret_cast<const uint8_t*>(f->bytes.data() + at));
      if (f->bytes.size() - at - 2 < len) break;
      Datagram packet;
      packet.src = f->src;
      packet.dst = f->dst;
      packet.data = reinterpret_cast<const uint8_t*>(f->bytes.data() + at + 2);
      packet.size = len;
      const uint8_t* q = packet.data;
      if (len >= 12 && (q[0] >> 6) == 2 && ((q[1] & 0x7fu) < 72 || (q[1] & 0x7fu) > 76) &&
          f->ssrcs.size() < 64) {
        f->ssrcs.insert(be32(q + 8));
      }
      rtp(frame, time, packet);  // an RTCP packet or a STUN message is left out there
      at += 2 + len;
    }
    f->bytes.erase(0, at);
  }

  // Bytes searched for the first RFC 4571 frame of a TCP flow.
  static constexpr size_t kResync = 4096;

  // Whether `b` (`n` bytes) begins with two RFC 4571 frames, each a 16-bit length and then an RTP
  // or RTCP packet (version 2, RFC 3550 5.1) or a STUN message (its top two bits 0, RFC 8489 5),
  // which ICE-TCP (RFC 6544) sends on the same flow: 1 if so, 0 if not, -1 if more bytes must
  // come to tell (at the `end` of the flow, one frame that ends there is enough).
  // Two RTP packets (not RTCP) in a row are of one SSRC; once the flow has carried RTP, each RTP
  // packet is of one of its SSRCs (`known`), so that a gap's resynchronization does not take a
  // payload's bytes for a frame.
  static int framed(const uint8_t* b, size_t n, bool end, const std::set<uint32_t>& known) {
    size_t at = 0;
    std::optional<uint32_t> ssrc;
    for (int frame = 0; frame < 2; ++frame) {
      if (end && frame == 1 && at == n) return 1;  // the flow's last frame
      if (n - at < 3) return end ? 0 : -1;
      const size_t len = be16(b + at);
      const unsigned top = b[at + 2] >> 6;
      if (!((top == 2 && len >= 12) || (top == 0 && len >= 20))) return 0;
      if (top == 2) {
        if (n - at < 2 + 12) return end ? 0 : -1;
        const unsigned pt = b[at + 3] & 0x7fu;
        if (pt < 72 || pt > 76) {
          const uint32_t s = be32(b + at + 2 + 8);
          if (!known.empty() && known.count(s) == 0) return 0;
          if (ssrc && *ssrc != s) return 0;
          ssrc = s;
        }
      }
      at += 2 + len;
      if (at > n) return end ? 0 : -1;
    }
    return 1;
  }

  static bool looks_like_sip(const uint8_t* p, size_t n) {
    const std::string_view t(reinterpret_cast<const char*>(p), std::min<size_t>(n, 16));
    for (const char* m : {"INVITE ", "SIP/2.0 ", "ACK ", "UPDATE ", "PRACK ", "BYE ", "OPTIONS "}) {
      if (t.rfind(m, 0) == 0) return true;
    }
    return false;
  }

  // SIP messages in `text`: each body of Content-Type application/sdp is an SDP of the call.
  // Whole messages are taken from the front of `text`.
  void scan_sip(std::string* text, uint64_t frame) {
    for (;;) {
      const size_t head_end = text->find("\r\n\r\n");
      if (head_end == std::string::npos) return;
      const std::string_view head(text->data(), head_end);
      size_t length = 0;
      bool sdp = false;
      for_each_line(head, [&](std::string_view line, size_t, size_t) {
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) return true;
        const std::string_view name = trim_view(line.substr(0, colon));
        const std::string_view value = trim_view(line.substr(colon + 1));
        if (iequals(name, "Content-Length") || iequals(name, "l")) {
          length = static_cast<size_t>(std::strtoul(std::string(value).c_str(), nullptr, 10));
        }
        if ((iequals(name, "Content-Type") || iequals(name, "c")) &&
            ifind(value, "application/sdp") != std::string_view::npos) {
          sdp = true;
        }
        return true;
      });
      if (text->size() < head_end + 4 + length) return;  // the body is still to come
      if (sdp && length > 0) {
        add_sdp(text->substr(head_end + 4, length), "the SDP of packet " + std::to_string(frame),
                frame);
      }
      text->erase(0, head_end + 4 + length);
    }
  }

  void add_sdp(const std::string& text, const std::string& from, uint64_t frame = 0) {
    SdpSink sink;
    Reader r;
    r.sink = &sink;
    read_sdp(&r, text);
    // The payload types of each media description: a=rtpmap, sprop-max-don-diff.
    std::map<int, std::string> rtpmap;
    std::map<int, int> don_diff;
    for_each_line(text, [&](std::string_view line, size_t, size_t) {
      line = trim_view(line);
      if (line.rfind("a=fmtp:", 0) == 0) {
        const size_t at = ifind(line, "sprop-max-don-diff=");
        if (at != std::string_view::npos) {
          don_diff[std::atoi(std::string(line.substr(7)).c_str())] =
              std::atoi(std::string(line.substr(at + 19)).c_str());
        }
        return true;
      }
      if (line.rfind("a=rtpmap:", 0) != 0) return true;
      const std::string_view rest = line.substr(9);
      const size_t sp = rest.find(' ');
      if (sp == std::string_view::npos) return true;
      rtpmap[std::atoi(std::string(rest.substr(0, sp)).c_str())] =
          std::string(trim_view(rest.substr(sp + 1)));
      return true;
    });
    for (const auto& [pt, enc] : rtpmap) {
      Negotiated n;
      n.encoding = enc;
      n.from = from;
      n.frame = frame;
      if (ifind(enc, "H264/") == 0) n.codec = StreamCodec::kH264;
      if (ifind(enc, "H265/") == 0 || ifind(enc, "HEVC/") == 0) n.codec = StreamCodec::kHevc;
      if (n.codec == StreamCodec::kUnknown) continue;
      for (size_t i = 0; i < sink.groups.size(); ++i) {
        if (sink.groups[i].payload_type != pt) continue;
        n.fmtp = sink.groups[i];
        n.have_fmtp = true;
        for (const InputUnit& u : sink.units[i]) n.sprop.push_back(u.nal);
      }
      if (don_diff.count(pt) != 0) n.don_diff = don_diff[pt];
      negotiated_[pt] = n;
    }
    // The SDP itself, as an offer is read: its payload types with their sprop parameter sets.
    for (size_t i = 0; i < sink.groups.size() && r.error.empty(); ++i) {
      if (sink.units[i].empty()) continue;  // its parameters go with its RTP stream
      InputGroup g = sink.groups[i];
      g.source = from;
      g.units = sink.units[i].size();
      d_->groups.push_back({g, {}});
      for (InputUnit& u : sink.units[i]) {
        d_->store.push_back(std::move(u.nal));
        d_->groups.back().entries.push_back(
            {u.offset, static_cast<uint32_t>(d_->store.size() - 1), kNoTime});
      }
    }
    if (!r.error.empty()) notes_.push_back(from + ": " + r.error);
  }

  void rtp(uint64_t frame, double time, const Datagram& dg) {
    const uint8_t* p = dg.data;
    const size_t n = dg.size;
    if (n < 12 || (p[0] >> 6) != 2) return;
    const int pt = p[1] & 0x7f;
    if (pt >= 72 && pt <= 76) return;  // RTCP
    const uint32_t ssrc = be32(p + 8);
    size_t at = 12 + static_cast<size_t>(p[0] & 0x0fu) * 4;
    if ((p[0] & 0x10u) != 0) {  // header extension
      if (at + 4 > n) return;
      at += 4 + static_cast<size_t>(be16(p + at + 2)) * 4;
    }
    if (at > n) return;
    size_t end = n;
    if ((p[0] & 0x20u) != 0) {  // padding: its last byte counts the padding bytes, itself too
      if (p[n - 1] == 0 || p[n - 1] > n - at) return;
      end = n - p[n - 1];
    }
    if (at > end) return;
    const uint64_t key = (uint64_t{ssrc} << 8) | static_cast<uint64_t>(pt);
    auto it = streams_.find(key);
    if (it == streams_.end()) {
      Stream s;
      s.ssrc = ssrc;
      s.pt = pt;
      s.src = dg.src;
      s.dst = dg.dst;
      const auto neg = negotiated_.find(pt);
      if (o_.pt && *o_.pt == pt && o_.codec != StreamCodec::kUnknown) {
        s.neg.codec = o_.codec;
        s.neg.encoding = o_.codec == StreamCodec::kH264 ? "H264/90000" : "H265/90000";
        s.neg.from = "--codec and --pt";
        if (neg != negotiated_.end() && neg->second.codec == o_.codec) s.neg = neg->second;
      } else if (neg != negotiated_.end() && (!o_.pt || *o_.pt == pt)) {
        s.neg = neg->second;
      }
      if (s.neg.codec == StreamCodec::kUnknown) {
        unknown_[pt] += 1;
        if (unknown_[pt] == 1) {
          notes_.push_back("RTP payload type " + std::to_string(pt) + " (SSRC " + hex32(ssrc) +
                           ", " + dg.src + " -> " + dg.dst +
                           "): no SDP of the capture names it H264 or H265; --sdp FILE, or "
                           "--codec with --pt, name it");
        }
        return;
      }
      s.sink = std::make_unique<DigestSink>(d_, s.neg.codec);
      s.sink->watch_changes = false;
      it = streams_.emplace(key, std::move(s)).first;
    }
    Stream& s = it->second;
    if (!s.sink) return;
    // Extended sequence number: the 16-bit one unwrapped around the last.
    const uint16_t seq = be16(p + 2);
    uint64_t ext = seq;
    if (s.have_seq) {
      const uint64_t base = s.last_ext & ~uint64_t{0xffff};
      ext = base | seq;
      if (ext + 0x8000 < s.last_ext)
        ext += 0x10000;
      else if (ext > s.last_ext + 0x8000 && ext >= 0x10000)
        ext -= 0x10000;
    } else {
      s.have_seq = true;
      s.next = ext;
      s.first_seq = ext;
      s.first_time = time;
    }
    if (ext > s.last_ext || s.packets == 0) s.last_ext = ext;
    ++s.packets;
    s.last_time = time;
    if (ext < s.next) {
      ++s.late;
      return;
    }
    if (s.window.count(ext) != 0) {
      ++s.duplicates;
      return;
    }
    Packet pk;
    pk.seq = ext;
    pk.rtp_time = be32(p + 4);
    pk.marker = (p[1] & 0x80u) != 0;
    pk.time = time;
    pk.frame = frame;
    pk.payload.assign(p + at, p + end);
    s.window.emplace(ext, std::move(pk));
    flush(&s, false);
  }

  // Hands the packets in order to the depacketizer; a gap is a loss once the window is full.
  void flush(Stream* s, bool all) {
    while (!s->window.empty() &&
           (all || s->window.size() > kReorder || s->window.begin()->first == s->next)) {
      auto first = s->window.begin();
      for (uint64_t q = s->next; q < first->first; ++q) {
        if (s->lost.size() < 1000) s->lost.push_back(q & 0xffffu);
        if (s->in_fu) end_fu(s, q, true);
      }
      depacketize(s, first->second);
      s->last_seq = first->first;
      s->next = first->first + 1;
      s->window.erase(first);
    }
  }

  void emit(Stream* s, const Packet& pk, std::vector<uint8_t>&& nal, uint64_t frame, double time,
            uint32_t rtp_time, uint64_t seq) {
    if (nal.empty()) return;
    watch(s, nal, frame, time, rtp_time, seq);
    const size_t size = nal.size();
    InputUnit u{static_cast<size_t>(frame), std::move(nal), time};
    s->sink->unit(std::move(u), size);
    (void)pk;
  }

  // Changes of SPS content, and whether an IDR picture came next.
  void watch(Stream* s, const std::vector<uint8_t>& nal, uint64_t frame, double time,
             uint32_t rtp_time, uint64_t seq) {
    const bool h264 = s->neg.codec == StreamCodec::kH264;
    const unsigned type = h264 ? nal[0] & 0x1fu : (nal[0] >> 1) & 0x3fu;
    const bool sps = h264 ? type == 7 : type == 33;
    const bool vcl = h264 ? type >= 1 && type <= 5 : type <= 31;
    const bool idr = h264 ? type == 5 : type >= 16 && type <= 21;
    char at[160];
    std::snprintf(at, sizeof at, "packet %llu (seq %llu, RTP time %u, %.3f s)",
                  static_cast<unsigned long long>(frame),
                  static_cast<unsigned long long>(seq & 0xffffu), rtp_time, time);
    const bool set = h264 ? type == 7 || type == 8 : type >= 32 && type <= 34;
    if (set) {
      s->kind_arrived[h264 ? type - 6 : type - 32] = true;
      s->sprop_arrived.resize(s->neg.sprop.size());
      for (size_t i = 0; i < s->neg.sprop.size(); ++i) {
        if (s->neg.sprop[i] == nal) s->sprop_arrived[i] = true;
      }
    }
    if (set && !s->neg.sprop.empty() &&
        std::find(s->neg.sprop.begin(), s->neg.sprop.end(), nal) == s->neg.sprop.end() &&
        std::find(s->unstated.begin(), s->unstated.end(), nal) == s->unstated.end()) {
      // What the far end was told out of band is not what the stream carries.
      s->unstated.push_back(nal);
      s->events.push_back(std::string(unit_name(h264, type)) + " at " + at +
                          " is none of the sprop parameter sets of " + s->neg.from);
    }
    if (sps) {
      if (!s->sps.empty() && s->sps != nal) {
        ++s->sps_changes;
        if (!s->pending_change.empty()) s->events.push_back(s->pending_change);
        s->pending_change = "SPS changed at " + std::string(at);
      }
      s->sps = nal;
    }
    if (vcl && !s->pending_change.empty()) {
      s->events.push_back(s->pending_change +
                          (idr ? ", an IDR picture followed" : ", and the next picture is no IDR"));
      s->pending_change.clear();
    }
  }

  // The sprop parameter sets that never arrived in the stream. They are the initial parameter
  // sets the receiver is given out of band (RFC 6184 8.1 sprop-parameter-sets; RFC 7798 7.1
  // sprop-vps, sprop-sps, sprop-pps), so a stream need not carry them: that is no fault, but the
  // far end then decodes with what the SDP gave it, and a receiver of in-band-parameter-sets=1
  // (RFC 6184 8.1) discards those, so the sender must send them in-band.
  void sprops_not_arrived(Stream* s) {
    const bool h264 = s->neg.codec == StreamCodec::kH264;
    s->sprop_arrived.resize(s->neg.sprop.size());
    std::string missing;
    size_t count = 0;
    for (size_t i = 0; i < s->neg.sprop.size(); ++i) {
      const Bytes& u = s->neg.sprop[i];
      if (s->sprop_arrived[i] || u.empty()) continue;
      const unsigned type = h264 ? u[0] & 0x1fu : (u[0] >> 1) & 0x3fu;
      // Its place in its parameter: sprop-parameter-sets lists all sets; sprop-vps, sprop-sps and
      // sprop-pps one kind each.
      size_t place = 1;
      for (size_t k = 0; k < i; ++k) {
        const Bytes& o = s->neg.sprop[k];
        if (h264 || (!o.empty() && ((o[0] >> 1) & 0x3fu) == type)) ++place;
      }
      const char* param = h264         ? "sprop-parameter-sets"
                          : type == 32 ? "sprop-vps"
                          : type == 33 ? "sprop-sps"
                                       : "sprop-pps";
      const unsigned kind = h264 ? (type == 7 || type == 8 ? type - 6 : 0)
                                 : (type >= 32 && type <= 34 ? type - 32 : 0);
      if (!s->kind_arrived[kind]) s->given_first.push_back(u);
      missing += std::string(count++ ? ", " : "") + unit_name(h264, type) + " (unit " +
                 std::to_string(place) + " of " + param + ", " + std::to_string(u.size()) +
                 " bytes)";
    }
    if (count == 0) return;
    s->events.push_back(
        "sprop parameter sets of " + s->neg.from +
        " that never arrived in the RTP stream: " + missing + "; the far end has " +
        (count == 1 ? "it" : "them") + " only out of band, from the SDP, as " +
        (h264 ? "RFC 6184 8.1" : "RFC 7798 7.1") + " allows" +
        (h264 ? "; a receiver that signals in-band-parameter-sets=1 discards out-of-band sets"
              : "") +
        (s->given_first.empty()
             ? ""
             : std::string("; the stream carried no ") +
                   (s->given_first.size() == 1 ? "set of its kind, so it is"
                                               : "sets of their kinds, so they are") +
                   " read ahead of the stream's units, as the far end's decoder "
                   "is given " +
                   (s->given_first.size() == 1 ? "it" : "them")));
  }

  void end_fu(Stream* s, uint64_t lost_seq, bool lost) {
    if (!s->in_fu) return;
    s->in_fu = false;
    if (!lost) return;
    const bool h264 = s->neg.codec == StreamCodec::kH264;
    const unsigned type = s->fu.empty() ? 0 : h264 ? s->fu[0] & 0x1fu : (s->fu[0] >> 1) & 0x3fu;
    const bool ps = h264 ? type == 7 || type == 8 : type >= 32 && type <= 34;
    const std::string what = unit_name(h264, type);
    s->events.push_back(std::string(ps ? "a parameter set, " : "") + what + " (nal_unit_type " +
                        std::to_string(type) + ") of the fragments from seq " +
                        std::to_string(s->fu_seq & 0xffffu) + " arrived incomplete: seq " +
                        std::to_string(lost_seq & 0xffffu) + " lost");
    if (ps) incomplete_sets_ += 1;
    s->fu.clear();
  }

  // A packet of a type that is not depacketized: the first of each type is named with its
  // packet type (the nal_unit_type of its payload header) and why.
  void refuse(Stream* s, const Packet& pk, const char* name, const char* clause, unsigned type,
              const char* why) {
    ++s->refused;
    if (s->refused_by_name[name]++ == 0) {
      s->events.push_back("seq " + std::to_string(pk.seq & 0xffffu) + ": " + name + " (" + clause +
                          ") is not read (packet type " + std::to_string(type) + ", " + why +
                          "); its packets are skipped");
    }
  }

  void depacketize(Stream* s, const Packet& pk) {
    const std::vector<uint8_t>& b = pk.payload;
    if (b.empty()) return;
    const bool h264 = s->neg.codec == StreamCodec::kH264;
    const bool don = !h264 && s->neg.don_diff > 0;
    auto unit = [&](const uint8_t* p, size_t n) {
      emit(s, pk, std::vector<uint8_t>(p, p + n), pk.frame, pk.time, pk.rtp_time, pk.seq);
    };
    if (h264) {
      const unsigned type = b[0] & 0x1fu;
      if (type >= 1 && type <= 23) {
        if (s->in_fu) end_fu(s, pk.seq, true);
        unit(b.data(), b.size());
      } else if (type == 24) {  // STAP-A (RFC 6184 5.7.1)
        size_t at = 1;
        while (at + 2 <= b.size()) {
          const size_t len = be16(b.data() + at);
          at += 2;
          if (len == 0 || len > b.size() - at) break;
          unit(b.data() + at, len);
          at += len;
        }
      } else if (type == 28 && b.size() >= 2) {  // FU-A (RFC 6184 5.8)
        const bool start = (b[1] & 0x80u) != 0, end = (b[1] & 0x40u) != 0;
        if (start) {
          if (s->in_fu) end_fu(s, pk.seq, true);
          s->fu.assign(1, static_cast<uint8_t>((b[0] & 0xe0u) | (b[1] & 0x1fu)));
          s->in_fu = true;
          s->fu_seq = pk.seq;
          s->fu_frame = pk.frame;
          s->fu_time = pk.time;
          s->fu_rtp = pk.rtp_time;
        }
        if (!s->in_fu) return;  // its start was lost (named as lost already)
        s->fu.insert(s->fu.end(), b.begin() + 2, b.end());
        if (end) {
          s->in_fu = false;
          emit(s, pk, std::move(s->fu), s->fu_frame, s->fu_time, s->fu_rtp, s->fu_seq);
          s->fu.clear();
        }
      } else if (type == 25 || type == 26 || type == 27 || type == 29) {
        // Packets of the interleaved mode only (RFC 6184 Table 3).
        static constexpr const char* kName[] = {"an STAP-B", "an MTAP16", "an MTAP24", "",
                                                "an FU-B"};
        static constexpr const char* kClause[] = {"RFC 6184 5.7.1", "RFC 6184 5.7.2",
                                                  "RFC 6184 5.7.2", "", "RFC 6184 5.8"};
        refuse(s, pk, kName[type - 25], kClause[type - 25], type,
               "of the interleaved mode, packetization-mode 2");
      }
      return;
    }
    if (b.size() < 2) return;
    const unsigned type = (b[0] >> 1) & 0x3fu;
    if (type < 48) {  // a single NAL unit packet (RFC 7798 4.4.1)
      if (s->in_fu) end_fu(s, pk.seq, true);
      if (!don) {
        unit(b.data(), b.size());
      } else if (b.size() > 4) {
        std::vector<uint8_t> nal(b.begin(), b.begin() + 2);
        nal.insert(nal.end(), b.begin() + 4, b.end());
        emit(s, pk, std::move(nal), pk.frame, pk.time, pk.rtp_time, pk.seq);
      }
    } else if (type == 48) {  // AP (RFC 7798 4.4.2)
      size_t at = 2 + (don ? 2u : 0u);
      bool first = true;
      while (at + 2 <= b.size()) {
        if (!first && don) at += 1;  // DOND
        first = false;
        if (at + 2 > b.size()) break;
        const size_t len = be16(b.data() + at);
        at += 2;
        if (len == 0 || len > b.size() - at) break;
        unit(b.data() + at, len);
        at += len;
      }
    } else if (type == 49 && b.size() >= 3) {  // FU (RFC 7798 4.4.3)
      const bool start = (b[2] & 0x80u) != 0, end = (b[2] & 0x40u) != 0;
      size_t at = 3;
      if (start) {
        if (s->in_fu) end_fu(s, pk.seq, true);
        const unsigned fu_type = b[2] & 0x3fu;
        s->fu = {static_cast<uint8_t>((b[0] & 0x81u) | (fu_type << 1)), b[1]};
        s->in_fu = true;
        s->fu_seq = pk.seq;
        s->fu_frame = pk.frame;
        s->fu_time = pk.time;
        s->fu_rtp = pk.rtp_time;
        if (don) at += 2;
      }
      if (!s->in_fu || at > b.size()) return;
      s->fu.insert(s->fu.end(), b.begin() + static_cast<std::ptrdiff_t>(at), b.end());
      if (end) {
        s->in_fu = false;
        emit(s, pk, std::move(s->fu), s->fu_frame, s->fu_time, s->fu_rtp, s->fu_seq);
        s->fu.clear();
      }
    } else if (type == 50) {
      refuse(s, pk, "a PACI packet", "RFC 7798 4.4.4", type, "payload content information");
    }
  }

  static std::string hex32(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08x", v);
    return b;
  }

  void describe(Stream* s) {
    s->sink->close_picture();
    std::vector<std::string> notes;
    s->sink->finish(0, &notes);
    Digest::Group& dg = d_->groups[s->sink->group_index()];
    // The sprop sets of kinds the stream never carried, ahead of its units (RFC 6184 8.1: initial
    // parameter sets, preceding any other NAL unit in decoding order), so that its slices are
    // read with the sets their decoder has.
    for (size_t i = 0; i < s->given_first.size(); ++i) {
      d_->store.push_back(s->given_first[i]);
      dg.entries.insert(dg.entries.begin() + static_cast<std::ptrdiff_t>(i),
                        {s->neg.frame, static_cast<uint32_t>(d_->store.size() - 1), kNoTime});
    }
    InputGroup& g = dg.group;
    g.units += s->given_first.size();
    std::vector<std::pair<std::string, std::string>> params;
    params.emplace_back("RTP stream", "SSRC " + hex32(s->ssrc) + ", " + s->src + " -> " + s->dst);
    params.emplace_back("payload type",
                        std::to_string(s->pt) + " " + s->neg.encoding + " (" + s->neg.from + ")");
    char span[96];
    std::snprintf(span, sizeof span, "seq %llu to %llu, %.3f s to %.3f s",
                  static_cast<unsigned long long>(s->first_seq & 0xffffu),
                  static_cast<unsigned long long>(s->last_seq & 0xffffu), s->first_time,
                  s->last_time);
    params.emplace_back("packets", std::to_string(s->packets) + ", " + span);
    std::string lost;
    for (size_t i = 0; i < s->lost.size(); ++i)
      lost += (i ? ", " : "") + std::to_string(s->lost[i]);
    params.emplace_back(
        "lost", s->lost.empty() ? "none" : std::to_string(s->lost.size()) + " (seq " + lost + ")");
    if (s->late + s->duplicates > 0) {
      params.emplace_back("late or repeated", std::to_string(s->late) + " late, " +
                                                  std::to_string(s->duplicates) + " repeated");
    }
    for (const auto& p : g.params) {
      if (p.first != "stream") params.push_back(p);
    }
    for (size_t i = 0; i < s->events.size(); ++i) {
      params.emplace_back("event " + std::to_string(i + 1), s->events[i]);
    }
    // The offer's or answer's parameters for the payload type, checked against the units.
    if (s->neg.have_fmtp) {
      for (const auto& p : s->neg.fmtp.params) params.push_back(p);
      g.sdp_defaults = s->neg.fmtp.sdp_defaults;
    }
    g.params = std::move(params);
    g.payload_type = s->pt;
    g.encoding = s->neg.encoding;
    g.source = "RTP SSRC " + hex32(s->ssrc);
    g.codec = s->neg.codec;
    if (s->refused > 0) {
      std::string kinds;
      for (const auto& [name, count] : s->refused_by_name) {
        kinds += (kinds.empty() ? "" : ", ") + std::to_string(count) + " " +
                 name.substr(name.find(' ') + 1);
      }
      notes_.push_back(g.source + ": " + std::to_string(s->refused) +
                       " packets of types that are not depacketized are not read (" + kinds + ")");
    }
  }

 public:
  std::vector<std::string> notes_;
  size_t incomplete_sets_ = 0;

 private:
  Digest* d_;
  const CaptureOptions& o_;
  std::map<int, Negotiated> negotiated_;
  std::map<uint64_t, Stream> streams_;
  std::map<std::string, Flow> tcp_;
  std::map<int, size_t> unknown_;
  Reassembly fragments_;
};

}  // namespace

bool looks_like_capture(const std::vector<uint8_t>& head) {
  if (head.size() < 4) return false;
  const uint32_t m = be32(head.data());
  return m == 0xa1b2c3d4u || m == 0xd4c3b2a1u || m == 0xa1b23c4du || m == 0x4d3cb2a1u ||
         m == 0x0a0d0d0au;
}

bool read_capture(int fd, const std::vector<uint8_t>& head, const CaptureOptions& options,
                  Digest* digest, InputPlan* plan, std::vector<std::string>* notes,
                  std::string* read_error) {
  plan->format = head.size() >= 4 && be32(head.data()) == 0x0a0d0d0au ? "pcapng" : "pcap";
  const Pcap* lib = load_pcap();
  if (lib == nullptr) {
    plan->error = "a " + plan->format + " capture, and libpcap cannot be loaded to read it";
    return true;
  }
  Source src{fd, &head};
  cookie_io_functions_t io{};
  io.read = source_read;
  FILE* f = fopencookie(&src, "r", io);
  if (f == nullptr) {
    *read_error = "cannot read";
    return true;
  }
  char err[PCAP_ERRBUF_SIZE] = {};
  pcap_t* pc = lib->fopen_offline(f, err);
  if (pc == nullptr) {
    std::fclose(f);
    plan->error = std::string("libpcap cannot read the capture: ") + err;
    return true;
  }
  const int linktype = lib->datalink(pc);
  Capture cap(digest, options);
  struct pcap_pkthdr* hdr = nullptr;
  const u_char* data = nullptr;
  uint64_t frame = 0;
  double t0 = -1;
  int rc = 0;
  while ((rc = lib->next_ex(pc, &hdr, &data)) == 1) {
    ++frame;
    const double t =
        static_cast<double>(hdr->ts.tv_sec) + static_cast<double>(hdr->ts.tv_usec) * 1e-6;
    if (t0 < 0) t0 = t;
    cap.packet(frame, t - t0, data, hdr->caplen, linktype);
  }
  lib->close(pc);  // closes f too
  if (src.failed) *read_error = "cannot read";
  cap.finish();
  for (std::string& n : cap.notes_) notes->push_back(std::move(n));
  if (rc == PCAP_ERROR && src.failed) *read_error = "cannot read";
  if (rc == PCAP_ERROR && !src.failed) {
    notes->push_back("the " + plan->format + " capture ends inside packet " +
                     std::to_string(frame + 1) + "; the packets before it are read");
  }
  for (const Digest::Group& g : digest->groups) plan->groups.push_back(g.group);
  for (const InputGroup& g : plan->groups) plan->units += g.units;
  for (const std::vector<uint8_t>& b : digest->store) {
    if (b.size() > plan->largest_unit) plan->largest_unit = b.size();
  }
  if (plan->groups.empty()) {
    plan->error = "the " + plan->format + " capture of " + std::to_string(frame) +
                  " packets carries no RTP stream of H.264 or HEVC that an SDP, --sdp or "
                  "--codec with --pt names";
  }
  return true;
}

}  // namespace vtptool::input_detail
