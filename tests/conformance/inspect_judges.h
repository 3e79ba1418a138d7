// The judges of the checker's rule tables: `vtparamgen inspect`'s checker (in-process, on what
// GStreamer's codecparsers read), FFmpeg's trace_headers (which refuses out-of-range values)
// and the decoders of the far-end suite. A row of a table is a hand-made unit that breaks one
// rule; it states the clause the checker must cite and what each other judge does with it.
#ifndef VTPARAMGEN_TESTS_CONFORMANCE_INSPECT_JUDGES_H_
#define VTPARAMGEN_TESTS_CONFORMANCE_INSPECT_JUDGES_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "conformance/ffmpeg_trace.h"
#include "inspect/check.h"
#include "support/test_support.h"
#include "support/unit_builder.h"
#include "tools/inspect/fields.h"
#include "tools/inspect/input.h"

namespace inspect_judges {

using vtptest::units::Bytes;

// What a judge does with a row's units.
enum class Judge { kRefuses, kTakes };

inline const char* judge_name(Judge j) {
  return j == Judge::kRefuses ? "refuses" : "takes";
}

struct Checked {
  std::vector<vtptool::Violation> findings;
  int status = 0;    // the exit status the findings call for
  std::string text;  // every finding, one a line
};

inline Checked check(vtptool::StreamCodec codec, const Bytes& stream) {
  const vtptool::InputRead in = vtptool::read_input(stream.data(), stream.size());
  Checked c;
  if (!in.error.empty()) {
    c.status = 2;
    c.text = in.error;
    return c;
  }
  c.findings = vtptool::check_units(codec, vtptool::parse_units(codec, in.units));
  c.status = vtptool::findings_status(c.findings);
  for (const vtptool::Violation& v : c.findings) {
    c.text +=
        std::string(vtptool::finding_name(v.finding)) + ": " + vtptool::violation_text(v) + "\n";
  }
  return c;
}

// The checker's verdict against the row: `clause` empty means no nonconformance; otherwise
// every nonconformance cites `clause` (a clause and item may follow it: "A.3.1" matches
// "A.3.1 item e") and one names `element`. `not_read` rows are units GStreamer refuses although
// the standard allows them. A unit that breaks a second rule with the first (a value the same
// limit holds in two units) names that rule's clause in `also`.
inline void expect_checker(const Checked& c, const std::string& clause, const std::string& element,
                           bool not_read, const std::string& also = "") {
  bool named = element.empty();
  size_t nonconforming = 0;
  bool reported_not_read = false;
  for (const vtptool::Violation& v : c.findings) {
    if (v.finding == vtptool::Finding::kNotReadByParser) reported_not_read = true;
    if (v.finding != vtptool::Finding::kNonconforming) continue;
    ++nonconforming;
    EXPECT_TRUE(v.clause.compare(0, clause.size(), clause) == 0 ||
                (!also.empty() && v.clause.compare(0, also.size(), also) == 0))
        << "a finding of another clause: " << vtptool::violation_text(v);
    for (const vtptool::Element& e : v.elements) named = named || e.name == element;
  }
  if (clause.empty()) {
    EXPECT_EQ(nonconforming, 0u) << c.text;
  } else {
    EXPECT_GE(nonconforming, 1u) << "no finding of " << clause << "\n" << c.text;
    EXPECT_TRUE(named) << "no finding names " << element << "\n" << c.text;
    EXPECT_EQ(c.status, 1) << c.text;
  }
  EXPECT_EQ(reported_not_read, not_read) << c.text;
  if (not_read) {
    EXPECT_EQ(c.status, 2) << c.text;
  }
}

// FFmpeg's trace_headers on the units: it refuses when it says a value is out of range, an
// element cannot be read, or a unit fails.
inline Judge ffmpeg_trace_judge(const std::string& format, const Bytes& stream, std::string* said) {
  const std::string path = vtptest::temp_path("judge." + format);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(stream.data()),
             static_cast<std::streamsize>(stream.size()));
  const conformance::Trace t = conformance::ffmpeg_trace(VTPARAMGEN_FFMPEG, format, path);
  std::remove(path.c_str());
  for (const std::string& p : t.problems) *said += "trace_headers: " + p + "\n";
  return t.problems.empty() ? Judge::kTakes : Judge::kRefuses;
}

}  // namespace inspect_judges

#endif  // VTPARAMGEN_TESTS_CONFORMANCE_INSPECT_JUDGES_H_
