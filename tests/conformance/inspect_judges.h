// The judges of the checker's rule tables: `vtparamgen inspect`'s checker (in-process, on its
// own reading of the units), FFmpeg's trace_headers (which refuses out-of-range values) and the
// decoders of the far-end suite. A row of a table is a hand-made unit that breaks one rule; it
// states the clause the checker must cite and what each other judge does with it. Every row's
// units are also read by GStreamer's codecparsers, whose reading must agree with the tool's
// wherever GStreamer reads them (conformance/gst_agreement.h).
#ifndef VTPARAMGEN_TESTS_CONFORMANCE_INSPECT_JUDGES_H_
#define VTPARAMGEN_TESTS_CONFORMANCE_INSPECT_JUDGES_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "conformance/ffmpeg_trace.h"
#include "conformance/gst_agreement.h"
#include "inspect/check.h"
#include "inspect/unit.h"
#include "support/test_support.h"
#include "support/unit_builder.h"
#include "tools/inspect/input.h"

namespace inspect_judges {

using vtptest::units::Bytes;

// What a judge does with a row's units.
enum class Judge { kRefuses, kTakes };

inline const char* judge_name(Judge j) {
  return j == Judge::kRefuses ? "refuses" : "takes";
}

constexpr Judge kRefuses = Judge::kRefuses;
constexpr Judge kTakes = Judge::kTakes;

// One hand-made case of a rule table.
struct Row {
  const char* what;
  Bytes stream;              // the units, in one Annex B stream
  const char* clause;        // what the checker cites ("" for none)
  const char* element;       // an element its finding names
  Judge trace;               // FFmpeg's trace_headers
  Judge ffmpeg;              // FFmpeg's decoder
  Judge decoder;             // the suite's other decoder: OpenH264 (H.264), libde265 (HEVC)
  bool gst_refuses = false;  // GStreamer refuses it, the standard allows it
  const char* also = "";     // a second clause the unit breaks with the first
};

inline Row and_also(Row r, const char* also) {
  r.also = also;
  return r;
}

inline void PrintTo(const Row& row, std::ostream* os) {
  *os << row.what;
}

// `base` with the values of `more` added or replaced.
inline vtptest::units::Values with(vtptest::units::Values base,
                                   const vtptest::units::Values& more) {
  for (const auto& [k, v] : more) base[k] = v;
  return base;
}

// The three other judges' verdicts in one line, "trace_headers takes, FFmpeg's decoder refuses,
// OpenH264 takes": a row's stated verdicts against the judges' own.
inline std::string verdicts(Judge trace, Judge ffmpeg, const char* decoder_name, Judge decoder) {
  return std::string("trace_headers ") + judge_name(trace) + ", FFmpeg's decoder " +
         judge_name(ffmpeg) + ", " + decoder_name + " " + judge_name(decoder);
}

struct Checked {
  std::vector<vtptool::Violation> findings;
  int status = 0;              // the exit status the findings call for
  std::string text;            // every finding, one a line
  conformance::Agreement gst;  // GStreamer's reading of the units against the tool's
};

// What GStreamer and the tool were compared on over the rows a process runs, said when it ends.
inline conformance::Agreement& gst_total() {
  static conformance::Agreement total;
  return total;
}
class GstTotal : public ::testing::Environment {
 public:
  void TearDown() override {
    std::printf("%s\n", gst_total().summary("hand-made rule units").c_str());
  }
};
inline ::testing::Environment* const kGstTotal = ::testing::AddGlobalTestEnvironment(new GstTotal);

inline Checked check(vtptool::StreamCodec codec, const Bytes& stream) {
  const vtptool::InputRead in = vtptool::read_input(stream.data(), stream.size());
  Checked c;
  if (!in.error.empty()) {
    c.status = 2;
    c.text = in.error;
    return c;
  }
  c.findings = vtptool::check_units(codec, vtptool::read_each(codec, in.units));
  c.status = vtptool::findings_status(c.findings);
  conformance::agree(codec, in.units, &c.gst);
  conformance::Agreement& total = gst_total();
  total.units += c.gst.units;
  total.elements += c.gst.elements;
  total.derived += c.gst.derived;
  total.refused += c.gst.refused;
  total.not_given += c.gst.not_given;
  total.other_sps += c.gst.other_sps;
  for (const vtptool::Violation& v : c.findings) {
    c.text +=
        std::string(vtptool::finding_name(v.finding)) + ": " + vtptool::violation_text(v) + "\n";
  }
  return c;
}

// The checker's verdict against the row: `clause` empty means no nonconformance; otherwise
// every nonconformance cites `clause` (a clause and item may follow it: "A.3.1" matches
// "A.3.1 item e") and one names `element`. No row is unreadable: each is read to its end.
// `gst_refuses` rows are units GStreamer refuses although the standard allows them, which the
// tool reads as any other. Wherever GStreamer reads a row, its reading agrees with the tool's. A
// unit that breaks a second rule with the first (a value the same limit holds in two units) names
// that rule's clause in `also`.
inline void expect_checker(const Checked& c, const std::string& clause, const std::string& element,
                           bool gst_refuses, const std::string& also = "") {
  bool named = element.empty();
  size_t nonconforming = 0;
  for (const vtptool::Violation& v : c.findings) {
    if (v.finding != vtptool::Finding::kNonconforming) continue;
    ++nonconforming;
    EXPECT_TRUE(v.clause.compare(0, clause.size(), clause) == 0 ||
                (!also.empty() && v.clause.compare(0, also.size(), also) == 0))
        << "a finding of another clause: " << vtptool::violation_text(v);
    for (const vtptool::Element& e : v.elements) named = named || e.name == element;
  }
  if (clause.empty()) {
    EXPECT_EQ(nonconforming, 0u) << c.text;
    EXPECT_EQ(c.status, 0) << c.text;
  } else {
    EXPECT_GE(nonconforming, 1u) << "no finding of " << clause << "\n" << c.text;
    EXPECT_TRUE(named) << "no finding names " << element << "\n" << c.text;
    EXPECT_EQ(c.status, 1) << c.text;
  }
  if (gst_refuses) {
    EXPECT_GE(c.gst.refused, 1u) << "GStreamer was expected to refuse the unit";
  }
  for (const std::string& d : c.gst.differences) ADD_FAILURE() << "GStreamer: " << d;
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
