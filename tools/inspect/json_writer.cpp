#include "inspect/json_writer.h"

#include <cstdlib>

#include "common/escape.h"
#include "inspect/check.h"

namespace vtptool {

void JsonWriter::item() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (first_.empty()) return;
  if (!first_.back()) std::fputc(',', out_);
  if (indent_ >= 0) {
    std::fprintf(out_, "\n%*s", indent_, "");
  } else if (!first_.back()) {
    std::fputc(' ', out_);
  }
  indent_ = -1;
  first_.back() = false;
}

void JsonWriter::open(char c) {
  item();
  std::fputc(c, out_);
  first_.push_back(true);
}

void JsonWriter::close(char c) {
  std::fputc(c, out_);
  if (!first_.empty()) first_.pop_back();
}

void JsonWriter::key(const std::string& name) {
  item();
  std::fputs(json_string(name).c_str(), out_);
  std::fputs(": ", out_);
  after_key_ = true;
}

void JsonWriter::string(const std::string& s) {
  item();
  std::fputs(json_string(s).c_str(), out_);
}

void JsonWriter::number(int64_t v) {
  item();
  std::fprintf(out_, "%lld", static_cast<long long>(v));
}

void JsonWriter::number(uint64_t v) {
  item();
  std::fprintf(out_, "%llu", static_cast<unsigned long long>(v));
}

void JsonWriter::number_text(const std::string& digits) {
  item();
  std::fputs(digits.c_str(), out_);
}

void JsonWriter::boolean(bool v) {
  item();
  std::fputs(v ? "true" : "false", out_);
}

void JsonWriter::null() {
  item();
  std::fputs("null", out_);
}

void write_violation(JsonWriter& w, const Violation& v) {
  w.begin_object();
  w.key("finding");
  w.string(finding_name(v.finding));
  w.key("elements");
  w.begin_object();
  for (const Element& e : v.elements) {
    w.key(e.name);
    if (e.text.empty()) {
      w.number(e.value);
    } else {
      w.string(e.text);
    }
  }
  w.end_object();
  w.key("rule");
  w.string(v.rule);
  w.key("clause");
  w.string(v.clause);
  w.end_object();
}

std::string violation_json(const Violation& v) {
  char* buf = nullptr;
  size_t size = 0;
  std::FILE* f = open_memstream(&buf, &size);
  if (f == nullptr) return "{}";
  {
    JsonWriter w(f);
    write_violation(w, v);
  }
  std::fclose(f);
  std::string s(buf, size);
  std::free(buf);
  return s;
}

}  // namespace vtptool
