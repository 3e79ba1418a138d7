// The tool's files: every output checked to its last byte, every input read whole or refused.
//
// A command writes through an Output (standard output, or a file of an option such as -o or
// --svg) and closes it: close() flushes, and any byte that could not be written throws
// OutputError naming the output and the reason (exit status 2). A file left unfinished is
// removed, so that no partial file stays behind looking whole. main() checks standard output once
// more after every command, for text that reached it by other means.
//
// An input is read whole with read_whole_file(): a read error, or more bytes than the command
// takes, throws UsageError (exit status 2); a short read is never taken for the end.
#ifndef VTPARAMGEN_TOOLS_COMMON_FILES_H_
#define VTPARAMGEN_TOOLS_COMMON_FILES_H_

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

namespace vtptool {

class Output {
 public:
  // Standard output, named "standard output" in messages.
  static Output standard();
  // Standard error, named "standard error": for a summary that is the only output a run asks for
  // (standard output gets nothing), whose loss is then trouble as any other output's.
  static Output standard_error();
  // A file created or truncated now; `option` names it in messages ("-o", "--svg"). An empty
  // `path` names no file: UsageError "OPTION: expected a file name, got ''". A file that cannot
  // be created throws OutputError.
  static Output file(const std::string& option, const std::string& path);
  // `path` "-" is standard output, anything else a file.
  static Output file_or_standard(const std::string& option, const std::string& path);

  Output(Output&& other) noexcept;
  Output& operator=(Output&&) = delete;
  Output(const Output&) = delete;
  // An output not closed (the command stopped on an error) is closed; an unfinished regular file
  // is removed.
  ~Output();

  void write(const std::string& text) { write(text.data(), text.size()); }
  void write(const void* data, size_t size);
  void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Flushes and closes; throws OutputError when any byte of the output could not be written (a
  // regular file is then removed).
  void close();
  const std::string& name() const { return name_; }

 private:
  Output(std::FILE* f, std::string name, std::string path);
  void note_error();
  void discard();

  std::FILE* f_;
  std::string name_;  // "standard output", "-o call.264"
  std::string path_;  // "" for standard output
  int error_ = 0;     // errno of the first failed write
};

// An option that names a file, checked before anything is written: an empty value names none
// and throws UsageError "OPTION: expected a file name, got ''".
void check_file_option(const std::string& option, const std::optional<std::string>& path);

// Flushes standard output and throws OutputError when anything written to it was lost.
void check_standard_output();

// The bytes of `path` ("-": standard input), all of them: a file that cannot be opened or read,
// a directory, or one of more than `max_bytes` bytes throws UsageError "WHAT: ...".
std::string read_whole_file(const std::string& what, const std::string& path, size_t max_bytes);

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_COMMON_FILES_H_
