#include "inspect/json_writer.h"

#include <cstdlib>

#include "common/escape.h"
#include "inspect/check.h"

namespace vtptool {

namespace {

// Printable ASCII without '"' and '\\': written as it is, in quotes.
bool plain(const std::string& s) {
  for (const char c : s) {
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
  }
  return true;
}

}  // namespace

void JsonWriter::quoted(const std::string& s) {
  if (!plain(s)) {
    put(json_string(s));
    return;
  }
  buf_ += '"';
  buf_ += s;
  buf_ += '"';
  if (buf_.size() >= kBlock) flush();
}

void JsonWriter::flush() {
  if (!buf_.empty()) std::fwrite(buf_.data(), 1, buf_.size(), out_);
  buf_.clear();
}

void JsonWriter::item() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (first_.empty()) return;
  if (!first_.back()) buf_ += ',';
  if (indent_ >= 0) {
    buf_ += '\n';
    buf_.append(static_cast<size_t>(indent_), ' ');
  } else if (!first_.back()) {
    buf_ += ' ';
  }
  indent_ = -1;
  first_.back() = false;
}

void JsonWriter::open(char c) {
  item();
  buf_ += c;
  first_.push_back(true);
}

void JsonWriter::close(char c) {
  buf_ += c;
  if (!first_.empty()) first_.pop_back();
}

void JsonWriter::key(const std::string& name) {
  item();
  quoted(name);
  buf_ += ": ";
  after_key_ = true;
}

void JsonWriter::string(const std::string& s) {
  item();
  quoted(s);
}

void JsonWriter::number(int64_t v) {
  item();
  put(std::to_string(v));
}

void JsonWriter::number(uint64_t v) {
  item();
  put(std::to_string(v));
}

void JsonWriter::number_text(const std::string& digits) {
  item();
  put(digits);
}

void JsonWriter::hex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  item();
  buf_.reserve(buf_.size() + 2 * bytes.size() + 2);
  buf_ += '"';
  for (const uint8_t c : bytes) {
    buf_ += kDigits[c >> 4];
    buf_ += kDigits[c & 15];
  }
  buf_ += '"';
  if (buf_.size() >= kBlock) flush();
}

void JsonWriter::boolean(bool v) {
  item();
  put(v ? "true" : "false");
}

void JsonWriter::null() {
  item();
  put("null");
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
