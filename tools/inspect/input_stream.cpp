// inspect's input as it is opened: a byte stream of any length read once, as it comes, from a
// file or a pipe; every other form read whole and planned by plan_input().
//
// Of a stream, the listing needs only the parameter sets (where each occurs; a repeat refers to
// the bytes it repeats) and the first unit of each other nal_unit_type (for its header); the
// slices are counted per picture. What is kept is the different parameter sets and those first
// units, so memory is bounded by the largest unit (kMaxUnitBytes), not by the input. A watcher
// (InputFile::watch_stream) sees every unit whole as it passes, and keeps what it needs itself.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "inspect/input.h"
#include "inspect/input_capture.h"
#include "inspect/input_container.h"
#include "inspect/input_detail.h"
#include "inspect/input_digest.h"

namespace vtptool {

using input_detail::AnnexBSplitter;
using input_detail::DigestSink;
using input_detail::kChunk;
using input_detail::Reader;

namespace {

// The buffer a stream is read into as it comes, aligned to a page. The kernel's copy out of the
// page cache is several times slower into a destination that is not 64-byte aligned: 1 GiB read
// 128 KiB at a time took 0.41 s into a 16-byte-aligned buffer (what operator new gives) and
// 0.09 s into a 64-byte-aligned one, as long as `cat` takes, on an AMD EPYC.
class ReadBuffer {
 public:
  static constexpr size_t kAlignment = 4096;
  explicit ReadBuffer(size_t bytes)
      : size_(bytes), data_(static_cast<uint8_t*>(std::aligned_alloc(kAlignment, bytes))) {
    if (data_ == nullptr) throw std::bad_alloc();
  }
  ~ReadBuffer() { std::free(data_); }
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;
  uint8_t* data() { return data_; }
  size_t size() const { return size_; }

 private:
  size_t size_;
  uint8_t* data_;
};
static_assert(kChunk % ReadBuffer::kAlignment == 0,
              "aligned_alloc takes a multiple of the alignment");

// B.2: zero bytes, then 00 00 01.
bool starts_with_start_code(const std::vector<uint8_t>& b) {
  size_t i = 0;
  while (i < b.size() && b[i] == 0) ++i;
  return i >= 2 && i < b.size() && b[i] == 1;
}

// Whether the bytes read so far are text (of any text form inspect reads).
bool is_text(const std::vector<uint8_t>& b) {
  for (uint8_t c : b) {
    if ((c < 0x20 || c == 0x7f) && c != '\n' && c != '\r' && c != '\t') return false;
  }
  return true;
}

// Reads what is left of the file after `have`, up to kMaxInputBytes + 1 bytes in all, so that
// an oversized input is told apart without reading all of it.
bool read_rest(int fd, std::vector<uint8_t>* data) {
  // A file's size is known: its room is taken once, so the text is never copied while it grows.
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    data->reserve(static_cast<size_t>(size < kMaxInputBytes ? size + 1 : kMaxInputBytes + 1));
  }
  ReadBuffer buf(65536);
  while (data->size() <= kMaxInputBytes) {
    const size_t want = kMaxInputBytes + 1 - data->size();
    const ssize_t n = ::read(fd, buf.data(), want < buf.size() ? want : buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    data->insert(data->end(), buf.data(), buf.data() + n);
  }
  return true;
}

}  // namespace

InputFile::InputFile() = default;
InputFile::~InputFile() = default;

bool InputFile::open(const std::string& path, StreamCodec codec) {
  return open(path, codec, std::nullopt, std::string());
}

bool InputFile::open(const std::string& path, StreamCodec codec, std::optional<int> pt,
                     const std::string& sdp_path) {
  std::string sdp;
  if (!sdp_path.empty()) {
    const int sfd = ::open(sdp_path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<uint8_t> text;
    if (sfd < 0 || !read_rest(sfd, &text)) {
      if (sfd >= 0) ::close(sfd);
      error_ = "--sdp: cannot read '" + sdp_path + "'";
      return false;
    }
    ::close(sfd);
    sdp.assign(text.begin(), text.end());
  }
  const bool is_stdin = path == "-";
  const int fd = is_stdin ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error_ = "FILE: cannot open '" + path + "': " + std::strerror(errno);
    return false;
  }
  auto done = [&](bool ok) {
    const int why = errno;
    if (!is_stdin) ::close(fd);
    if (!ok) error_ = "FILE: cannot read '" + path + "': " + std::strerror(why);
    return ok;
  };
  std::vector<uint8_t> chunk(kChunk);
  size_t have = 0;
  while (have < chunk.size()) {
    const ssize_t n = ::read(fd, chunk.data() + have, chunk.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done(false);
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  chunk.resize(have);
  if (input_detail::looks_like_capture(chunk)) {
    digest_ = std::make_unique<input_detail::Digest>();
    std::string read_error;
    input_detail::CaptureOptions options;
    options.codec = codec;
    options.pt = pt;
    options.sdp = sdp;
    input_detail::read_capture(fd, chunk, options, digest_.get(), &plan_, &notes_, &read_error);
    if (!plan_.error.empty()) {
      plan_.groups.clear();
      plan_.units = 0;
    }
    return done(read_error.empty());
  }
  if (!starts_with_start_code(chunk) && !is_text(chunk)) {
    // A container of libavformat's, told from its content.
    digest_ = std::make_unique<input_detail::Digest>();
    std::string read_error;
    if (input_detail::read_container(path, fd, chunk, codec, digest_.get(), &plan_, &read_error)) {
      if (!plan_.error.empty()) {
        plan_.groups.clear();
        plan_.units = 0;
      }
      return done(read_error.empty());
    }
    digest_.reset();
  }
  if (have == 0 || chunk[0] != 0) {
    // Text forms, records and what is not a stream: read whole, planned as before.
    data_ = std::move(chunk);
    if (!read_rest(fd, &data_)) return done(false);
    plan_ = plan_input(data_.data(), data_.size());
    return done(true);
  }
  // A byte stream (B.2: it begins with zero bytes), read as it comes.
  digest_ = std::make_unique<input_detail::Digest>();
  DigestSink sink(digest_.get(), codec);
  sink.watcher = watcher_;
  Reader r;
  r.sink = &sink;
  r.keep = true;
  r.room = [&sink](uint8_t first) { return sink.room(first); };
  AnnexBSplitter split(&r, 0);
  uint64_t bytes = have;
  split.feed(chunk.data(), chunk.size());
  ReadBuffer buffer(kChunk);
  while (r.ok()) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done(false);
    if (n == 0) break;
    bytes += static_cast<uint64_t>(n);
    split.feed(buffer.data(), static_cast<size_t>(n));
  }
  if (r.ok()) split.finish();
  sink.close_picture();
  plan_.format = "annexb";
  plan_.error = !sink.error.empty() ? sink.error : r.error;
  if (!plan_.error.empty()) return done(true);
  sink.finish(bytes, &notes_);
  plan_.groups.push_back(digest_->groups.front().group);
  plan_.units = plan_.groups.front().units;
  for (const std::vector<uint8_t>& b : digest_->store) {
    if (b.size() > plan_.largest_unit) plan_.largest_unit = b.size();
  }
  return done(true);
}

void InputFile::read_units(UnitSink* sink) const {
  if (!plan_.error.empty()) return;
  if (!digest_) {
    vtptool::read_units(data_.data(), data_.size(), plan_, sink);
    return;
  }
  for (size_t g = 0; g < digest_->groups.size(); ++g) {
    if (!sink->group(g, plan_.groups[g])) return;
    for (const input_detail::Digest::Entry& e : digest_->groups[g].entries) {
      const std::vector<uint8_t>& b = digest_->store[e.index];
      if (!sink->unit(InputUnit{static_cast<size_t>(e.offset), b, e.time}, b.size())) return;
    }
  }
}

}  // namespace vtptool
