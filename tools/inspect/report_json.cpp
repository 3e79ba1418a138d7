// The report as one JSON object: input, format, codec, then payload_types (one per group, with
// its parameters, findings, units and verdict), then conforms and the errors.
#include <cstdio>
#include <string>
#include <utility>

#include "inspect/json_writer.h"
#include "inspect/report.h"

namespace vtptool {
namespace {

void findings(JsonWriter& w, const std::vector<const Violation*>& found) {
  w.begin_array();
  for (const Violation* v : found) write_violation(w, *v);
  w.end_array();
}

class JsonRenderer : public Renderer {
 public:
  JsonRenderer() : w_(stdout) {}

  void begin(const ReportHead& h) override {
    w_.begin_object();
    w_.key("input");
    w_.string(h.input);
    w_.key("format");
    w_.string(h.format);
    w_.key("codec");
    w_.string(h.codecs);
    w_.key("payload_types");
    w_.begin_array();
  }

  void group(const ReportGroup& r) override {
    const InputGroup& g = *r.group;
    w_.line(2);
    w_.begin_object();
    w_.key("payload_type");
    if (g.payload_type >= 0) {
      w_.number(static_cast<int64_t>(g.payload_type));
    } else {
      w_.null();
    }
    w_.key("source");
    if (g.source.empty()) {
      w_.null();
    } else {
      w_.string(g.source);
    }
    w_.key("line");
    if (g.line > 0) {
      w_.number(static_cast<uint64_t>(g.line));
    } else {
      w_.null();
    }
    w_.key("encoding");
    if (g.encoding.empty()) {
      w_.null();
    } else {
      w_.string(g.encoding);
    }
    w_.key("codec");
    w_.string(stream_codec_name(r.codec));
    w_.key("parameters");
    w_.begin_object();
    for (const auto& p : g.params) {
      w_.key(p.first);
      w_.string(p.second);
    }
    w_.end_object();
    w_.line(3);
    w_.key("findings");
    findings(w_, r.findings);
    w_.line(3);
    w_.key("units");
    w_.begin_array();
  }

  void unit(const ReportUnit& r) override {
    const ReadUnit& u = *r.unit;
    w_.line(4);
    w_.begin_object();
    w_.key("offset");
    w_.number(static_cast<uint64_t>(u.offset));
    w_.key("nal_unit_type");
    w_.number(static_cast<uint64_t>(u.nal_unit_type));
    w_.key("kind");
    w_.string(u.kind);
    w_.key("size");
    w_.number(static_cast<uint64_t>(u.nal.size()));
    w_.key("bytes");
    w_.hex(u.nal);
    w_.key("parameter_set");
    w_.boolean(u.parameter_set);
    if (r.time != kNoTime) {
      char t[64];
      std::snprintf(t, sizeof t, "%.6f", r.time);
      w_.key("time");
      w_.number_text(t);
    }
    if (!u.error.empty()) {
      w_.key("error");
      w_.string(u.error);
    }
    if (r.same_as) {
      w_.key("same_as");
      w_.number(static_cast<uint64_t>(*r.same_as));
      w_.end_object();
      return;
    }
    if (u.parameter_set) {
      w_.line(5);
      w_.key("fields");
      w_.begin_object();
      for (const auto e : u.syntax.elements) {
        w_.key(std::string(e.name));
        w_.number(e.value);
      }
      w_.end_object();
      w_.line(5);
      w_.key("derived");
      w_.begin_object();
      for (const Derived& d : r.derived) {
        w_.key(d.name);
        if (d.number) {
          w_.number_text(d.text);
        } else {
          w_.string(d.text);
        }
      }
      w_.end_object();
    }
    w_.line(5);
    w_.key("findings");
    findings(w_, r.findings);
    w_.end_object();
  }

  void end_group(const GroupVerdict& v) override {
    w_.end_array();
    w_.line(3);
    w_.key("conforms");
    w_.boolean(v.violations == 0 && !v.unread);
    w_.end_object();
  }

  void end(const ReportVerdict& v, const std::vector<std::string>& errors) override {
    w_.end_array();
    const bool slices_conform = v.slices == nullptr || v.slices->nonconforming == 0;
    if (v.slices != nullptr) slices(*v.slices);
    w_.line(1);
    w_.key("conforms");
    w_.boolean(v.violations == 0 && !v.unread && slices_conform);
    w_.line(1);
    w_.key("errors");
    w_.begin_array();
    for (const std::string& e : errors) w_.string(e);
    w_.end_array();
    w_.end_object();
    w_.finish();
  }

 private:
  // A plain stream's slices: its pictures (with --slices its headers field by field), the
  // findings about them, and the counts; what is not listed is counted.
  void slices(const SliceReport& s) {
    w_.line(1);
    w_.key("slices");
    w_.begin_object();
    w_.line(2);
    w_.key("pictures");
    w_.begin_array();
    for (const PictureSummary& p : s.pictures) {
      w_.line(3);
      picture(s.codec, p);
    }
    w_.end_array();
    if (s.every_field) {
      w_.line(2);
      w_.key("headers");
      w_.begin_array();
      for (const SliceFields& f : s.slices) {
        w_.line(3);
        header(f);
      }
      w_.end_array();
    }
    w_.line(2);
    w_.key("findings");
    w_.begin_array();
    for (const SliceFinding& f : s.findings) {
      w_.line(3);
      w_.begin_object();
      w_.key("unit");
      w_.number(static_cast<uint64_t>(f.unit));
      w_.key("offset");
      w_.number(static_cast<uint64_t>(f.offset));
      w_.key("violation");
      write_violation(w_, f.violation);
      w_.end_object();
    }
    w_.end_array();
    const std::pair<const char*, size_t> counts[] = {
        {"picture_count", s.picture_count},         {"slice_count", s.slice_count},
        {"slices_unread", s.slices_unread},         {"violations", s.nonconforming},
        {"pictures_unlisted", s.pictures_unlisted}, {"headers_unlisted", s.slices_unlisted},
        {"findings_unlisted", s.findings_unlisted}};
    for (const auto& [name, value] : counts) {
      w_.line(2);
      w_.key(name);
      w_.number(static_cast<uint64_t>(value));
    }
    w_.line(2);
    w_.key("conforms");
    w_.boolean(s.nonconforming == 0);
    w_.end_object();
  }

  void picture(StreamCodec codec, const PictureSummary& p) {
    w_.begin_object();
    w_.key("number");
    w_.number(static_cast<uint64_t>(p.number));
    w_.key("unit");
    w_.number(static_cast<uint64_t>(p.first_unit));
    w_.key("offset");
    w_.number(static_cast<uint64_t>(p.offset));
    w_.key("types");
    w_.string(p.types);
    w_.key("nal");
    w_.string(p.nal);
    w_.key("reference");
    w_.boolean(p.reference);
    if (codec == StreamCodec::kH264) {
      w_.key("frame_num");
      w_.number(p.frame_num);
      w_.key("field");
      if (p.field.empty()) {
        w_.null();
      } else {
        w_.string(p.field);
      }
    }
    w_.key("poc");
    if (p.poc) {
      w_.number(*p.poc);
    } else {
      w_.null();
    }
    w_.key("pps_id");
    w_.number(p.pps_id);
    w_.key("qp_min");
    w_.number(p.qp_min);
    w_.key("qp_max");
    w_.number(p.qp_max);
    w_.key("refs_l0");
    w_.number(p.refs_l0);
    w_.key("refs_l1");
    w_.number(p.refs_l1);
    w_.key("slices");
    w_.number(static_cast<uint64_t>(p.slices));
    w_.key("unread");
    w_.number(static_cast<uint64_t>(p.unread));
    w_.end_object();
  }

  void header(const SliceFields& f) {
    w_.begin_object();
    w_.key("unit");
    w_.number(static_cast<uint64_t>(f.unit));
    w_.key("offset");
    w_.number(static_cast<uint64_t>(f.offset));
    w_.key("nal_unit_type");
    w_.number(static_cast<uint64_t>(f.nal_unit_type));
    w_.key("bytes");
    w_.number(static_cast<uint64_t>(f.bytes));
    w_.key("header_bits");
    w_.number(static_cast<uint64_t>(f.header_bits));
    w_.key("read");
    w_.boolean(f.read);
    w_.key("elements");
    w_.begin_object();
    for (const auto e : f.syntax.elements) {
      w_.key(std::string(e.name));
      w_.number(e.value);
    }
    w_.end_object();
    w_.end_object();
  }

  JsonWriter w_;
};

}  // namespace

std::unique_ptr<Renderer> json_renderer() {
  return std::make_unique<JsonRenderer>();
}

}  // namespace vtptool
