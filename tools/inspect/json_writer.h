// A JSON document written as it is built, value by value, with the separators and escapes put
// in by the writer: the report's renderer and --against write their documents with it.
#ifndef VTPARAMGEN_TOOLS_INSPECT_JSON_WRITER_H_
#define VTPARAMGEN_TOOLS_INSPECT_JSON_WRITER_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "inspect/violation.h"

namespace vtptool {

class JsonWriter {
 public:
  explicit JsonWriter(std::FILE* out) : out_(out) {}
  ~JsonWriter() { flush(); }
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void key(const std::string& name);
  void string(const std::string& s);
  void number(int64_t v);
  void number(uint64_t v);
  void number_text(const std::string& digits);  // a decimal number already written out
  void hex(const std::vector<uint8_t>& bytes);  // a string of the bytes in hex, two digits each
  void boolean(bool v);
  void null();
  // The next key or value begins a line of its own, indented by `indent` spaces.
  void line(int indent) { indent_ = indent; }
  // Ends the document with a line break, and writes out what is held.
  void finish() {
    buf_ += '\n';
    flush();
  }
  // Writes out what is held (the document is written in blocks).
  void flush();

 private:
  void item();
  void open(char c);
  void close(char c);

  void put(const std::string& s) {
    buf_ += s;
    if (buf_.size() >= kBlock) flush();
  }
  void quoted(const std::string& s);
  static constexpr size_t kBlock = 1 << 16;

  std::FILE* out_;
  std::string buf_;
  std::vector<bool> first_;  // per open container: nothing written in it yet
  bool after_key_ = false;
  int indent_ = -1;
};

// {"finding": ..., "elements": {...}, "rule": ..., "clause": ...}
void write_violation(JsonWriter& w, const Violation& v);

// The same as one string, for callers that keep it.
std::string violation_json(const Violation& v);

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_INSPECT_JSON_WRITER_H_
