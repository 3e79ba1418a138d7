// The report as one JSON object: input, format, codec, then payload_types (one per group, with
// its parameters, findings, units and verdict), then conforms and the errors.
#include <cstdio>
#include <string>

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
      for (const Element& e : u.syntax.elements) {
        w_.key(e.name);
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
    w_.line(1);
    w_.key("conforms");
    w_.boolean(v.violations == 0 && !v.unread);
    w_.line(1);
    w_.key("errors");
    w_.begin_array();
    for (const std::string& e : errors) w_.string(e);
    w_.end_array();
    w_.end_object();
    w_.finish();
  }

 private:
  JsonWriter w_;
};

}  // namespace

std::unique_ptr<Renderer> json_renderer() {
  return std::make_unique<JsonRenderer>();
}

}  // namespace vtptool
