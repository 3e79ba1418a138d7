// inspect's input as it is opened from a file, on arbitrary bytes: byte streams read as they
// come (with every slice header read and checked as inspect reads them, one picture line or
// every field), hex dumps, containers (libavformat) and call captures (libpcap) among the rest.
// No crash, every group's units within their bound, the listing the same when read twice, the
// slices' report within its bounds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "tools/inspect/input.h"
#include "tools/inspect/slices.h"

namespace {

class Listing : public vtptool::UnitSink {
 public:
  bool group(size_t index, const vtptool::InputGroup&) override {
    FUZZ_CHECK(index == groups++);
    return true;
  }
  bool unit(vtptool::InputUnit&& u, size_t size) override {
    FUZZ_CHECK(groups > 0);
    FUZZ_CHECK(size == u.nal.size());
    FUZZ_CHECK(size <= vtptool::kMaxUnitBytes);
    for (uint8_t b : u.nal) hash = hash * 31 + b;
    ++units;
    return true;
  }
  size_t groups = 0, units = 0;
  uint64_t hash = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_silence_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memfd_create("fuzz_inspect_file", MFD_CLOEXEC);
  if (fd < 0) return 0;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  for (vtptool::StreamCodec codec : {vtptool::StreamCodec::kUnknown, vtptool::StreamCodec::kHevc}) {
    vtptool::InputFile in;
    vtptool::SliceWatch watch(codec == vtptool::StreamCodec::kHevc);
    in.watch_stream(&watch);
    if (!in.open(path, codec,
                 codec == vtptool::StreamCodec::kHevc ? std::optional<int>(96) : std::nullopt,
                 std::string())) {
      continue;
    }
    const vtptool::SliceReport& slices = watch.finish();
    using Report = vtptool::SliceReport;
    FUZZ_CHECK(slices.pictures.size() <= Report::kMaxPictures);
    FUZZ_CHECK(slices.slices.size() <= Report::kMaxSlices);
    FUZZ_CHECK(slices.findings.size() <= Report::kMaxListedFindings);
    FUZZ_CHECK(slices.slices_unread <= slices.slice_count);
    FUZZ_CHECK(slices.pictures.size() + slices.pictures_unlisted <= slices.picture_count);
    for (const Report::Item& item : slices.items) {
      const size_t n = item.kind == Report::Item::kPicture ? slices.pictures.size()
                       : item.kind == Report::Item::kSlice ? slices.slices.size()
                                                           : slices.findings.size();
      FUZZ_CHECK(item.index < n);
    }
    const vtptool::InputPlan& plan = in.plan();
    if (!plan.error.empty()) {
      FUZZ_CHECK(plan.groups.empty());
      continue;
    }
    Listing once, twice;
    in.read_units(&once);
    in.read_units(&twice);
    FUZZ_CHECK(once.groups == plan.groups.size());
    FUZZ_CHECK(once.units == twice.units && once.hash == twice.hash);
  }
  close(fd);
  return 0;
}
