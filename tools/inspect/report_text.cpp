// The report as text: a head line, each group with its parameters and findings, each unit with
// its elements in syntax order, its derived values and its findings, and the verdicts.
#include <algorithm>
#include <cstdio>
#include <string>

#include "inspect/check.h"
#include "inspect/report.h"

namespace vtptool {
namespace {

// "1 NAL unit", "2 NAL units".
std::string nal_units(size_t n) {
  return std::to_string(n) + (n == 1 ? " NAL unit" : " NAL units");
}

class TextRenderer : public Renderer {
 public:
  void begin(const ReportHead& h) override {
    begun_ = true;
    std::printf("%s: %s, %s, %s", h.input.c_str(), h.format.c_str(), h.codecs.c_str(),
                nal_units(h.units).c_str());
    if (h.groups > 1)
      std::printf(" in %zu %s", h.groups, h.all_with_pt ? "payload types" : "groups");
    std::printf("\n");
  }

  void group(const ReportGroup& r) override {
    const InputGroup& g = *r.group;
    if (r.label.empty()) {
      // A stream's counts.
      for (const auto& p : g.params) std::printf("%s: %s\n", p.first.c_str(), p.second.c_str());
      return;
    }
    std::printf("\n%s: %s%s%s, %s%s\n", r.label.c_str(), g.encoding.c_str(),
                g.encoding.empty() ? "" : ", ", stream_codec_name(r.codec),
                nal_units(g.units).c_str(), g.units == 0 ? ": no parameter sets" : "");
    size_t width = 44;
    for (const auto& p : g.params) width = p.first.size() > width ? p.first.size() : width;
    for (const auto& p : g.params) {
      std::printf("  %-*s %s\n", static_cast<int>(width), p.first.c_str(), p.second.c_str());
    }
    findings(r.findings);
  }

  void unit(const ReportUnit& r) override {
    const ReadUnit& u = *r.unit;
    std::printf("\nunit %zu at offset %zu", r.number, u.offset);
    if (r.time != kNoTime) std::printf(" (time %.3f s)", r.time);
    std::printf(": %s (nal_unit_type %u, %zu bytes after the start code)", u.kind.c_str(),
                u.nal_unit_type, u.nal.size());
    if (r.same_as) {
      std::printf(": the bytes of unit %zu again\n", *r.same_as);
      return;
    }
    if (!u.error.empty()) {
      std::printf(": cannot be read\n");
    } else if (!u.parameter_set) {
      std::printf(": skipped\n");
    } else {
      const checks::ElementList& elements = u.syntax.elements;
      size_t width = 44;
      for (const auto e : elements) width = e.name.size() > width ? e.name.size() : width;
      for (const Derived& d : r.derived)
        width = d.name.size() + 2 > width ? d.name.size() + 2 : width;
      const int w = static_cast<int>(width);
      std::printf("\n");
      for (const auto e : elements) {
        std::printf("  %-*.*s %lld\n", w, static_cast<int>(e.name.size()), e.name.data(),
                    static_cast<long long>(e.value));
      }
      if (!r.derived.empty()) std::printf("  derived:\n");
      for (const Derived& d : r.derived) {
        std::printf("    %-*s %s\n", w - 2, d.name.c_str(), d.text.c_str());
      }
    }
    findings(r.findings);
  }

  void end_group(const GroupVerdict& v) override {
    if (!v.several) return;
    if (v.violations != 0) {
      std::printf("\n%s: does not conform: %zu %s\n", v.label.c_str(), v.violations,
                  v.violations == 1 ? "violation" : "violations");
    } else if (v.unread) {
      std::printf("\n%s: not every unit was read (see the errors)\n", v.label.c_str());
    } else if (v.units == 0) {
      std::printf("\n%s: conforms by its attributes alone: no parameter sets came\n",
                  v.label.c_str());
    } else {
      std::printf("\n%s: conforms\n", v.label.c_str());
    }
  }

  void end(const ReportVerdict& v, const std::vector<std::string>&) override {
    if (!begun_) return;  // nothing was listed: the errors say why
    // Payload types without parameter sets are checked by their attributes alone.
    const char* alone = v.units == 0 ? " (the attributes alone: no parameter sets came)" : "";
    if (v.violations != 0) {
      std::printf("\ndoes not conform: %zu %s%s\n", v.violations,
                  v.violations == 1 ? "violation" : "violations", alone);
    } else if (v.unread) {
      std::printf("\nno violation found, but not every unit was read (see the errors)\n");
    } else if (v.units == 0) {
      std::printf(
          "\nconforms by the attributes alone: no parameter sets came, so no unit was checked\n");
    } else {
      std::printf("\nconforms: no rule the checker knows is broken\n");
    }
    if (v.slices != nullptr) slices(*v.slices);
  }

 private:
  // One line per picture (or every header field by field), each slice's findings after it,
  // then the counts.
  static void slices(const SliceReport& s) {
    if (s.slice_count == 0) return;
    std::printf("\nslices:\n");
    for (const SliceReport::Item& item : s.items) {
      if (item.kind == SliceReport::Item::kPicture) {
        std::printf("%s\n", picture_line(s.codec, s.pictures[item.index]).c_str());
      } else if (item.kind == SliceReport::Item::kSlice) {
        const SliceFields& f = s.slices[item.index];
        std::printf(
            "\nslice at unit %zu, offset %zu (nal_unit_type %u, %zu bytes, header %zu bits)%s\n",
            f.unit, f.offset, f.nal_unit_type, f.bytes, f.header_bits, f.read ? "" : ": not read");
        size_t width = 44;
        for (const auto e : f.syntax.elements) width = std::max(width, e.name.size());
        for (const auto e : f.syntax.elements) {
          std::printf("  %-*.*s %lld\n", static_cast<int>(width), static_cast<int>(e.name.size()),
                      e.name.data(), static_cast<long long>(e.value));
        }
      } else {
        const SliceFinding& f = s.findings[item.index];
        std::printf("  %s: unit %zu at offset %zu: %s\n", finding_label(f.violation.finding),
                    f.unit, f.offset, violation_text(f.violation).c_str());
      }
    }
    if (s.pictures_unlisted != 0) {
      std::printf("... %zu more pictures read and checked (the first %zu are listed)\n",
                  s.pictures_unlisted, s.pictures.size());
    }
    if (s.slices_unlisted != 0) {
      std::printf("\n... %zu more slice headers read and checked (the first %zu are listed)\n",
                  s.slices_unlisted, s.slices.size());
    }
    std::printf("\n%zu pictures in %zu slices", s.picture_count, s.slice_count);
    if (s.slices_unread != 0) std::printf(", %zu slices not read", s.slices_unread);
    if (s.nonconforming != 0) {
      std::printf("; the slices do not conform: %zu %s", s.nonconforming,
                  s.nonconforming == 1 ? "violation" : "violations");
      if (s.findings_unlisted != 0) {
        std::printf(" (the first %zu listed)", SliceReport::kMaxListedFindings);
      }
      std::printf("\n");
    } else {
      std::printf("; no rule the checker knows is broken in the slice headers\n");
    }
  }

  static void findings(const std::vector<const Violation*>& found) {
    for (const Violation* v : found) {
      std::printf("  %s: %s\n", finding_label(v->finding), violation_text(*v).c_str());
    }
  }

  bool begun_ = false;
};

}  // namespace

const char* finding_label(Finding f) {
  return f == Finding::kNonconforming ? "does not conform"
         : f == Finding::kNote        ? "note"
                                      : "cannot read";
}

std::unique_ptr<Renderer> text_renderer() {
  return std::make_unique<TextRenderer>();
}

}  // namespace vtptool
