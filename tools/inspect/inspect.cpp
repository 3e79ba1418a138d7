// vtparamgen inspect: the elements of parameter sets from anywhere (a hardware encoder's dump, a
// far end's offer, GStreamer caps, an MP4 sample entry's record, a captured stream), grouped by
// payload type, what they break of the standards, and how they differ from what the library
// writes for a call.
//
// The options, and the order of the passes over the input once it is planned (input.h): the
// first reading checks each group's parameter sets (the checker needs a group's every set at
// once: a PPS may come before its SPS) and keeps only the findings (passes.h); the second lists
// the units one at a time with their findings, as a report (report.h) that a text or a JSON
// renderer writes. Either keeps one group's different parameter sets at a time, never the
// input's every unit. --against is against.h.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/call_options.h"
#include "common/commands.h"
#include "inspect/against.h"
#include "inspect/check.h"
#include "inspect/derived.h"
#include "inspect/input.h"
#include "inspect/passes.h"
#include "inspect/report.h"
#include "inspect/slices.h"

namespace vtptool {
namespace {

// Exit status when what was read breaks a rule of the standards.
constexpr int kExitNonconforming = 1;

struct InspectOptions {
  std::string input = "-";
  std::string codec = "auto";
  std::string format = "text";
  std::optional<std::string> pt;  // --pt: the payload type to read
  std::string against;            // h264 or hevc: compare with the library's units for this call
  bool slices = false;            // --slices: every slice header field by field
  bool no_slices = false;         // --no-slices: slices counted per picture, no header read
  std::string sdp;                // --sdp: the offer or answer of a capture's RTP streams
  ParamSetOptions call;
  RunFlags run;
};

StreamCodec codec_option(const std::string& text) {
  if (text == "auto") return StreamCodec::kUnknown;
  return parse_codec("--codec", text) == Codec::kH264 ? StreamCodec::kH264 : StreamCodec::kHevc;
}

std::optional<int> pt_option(const std::optional<std::string>& given) {
  if (!given) return std::nullopt;
  const std::string& text = *given;
  const char* what = "an RTP payload type, 0 to 127";
  const uint32_t v = number_option("--pt", text, what);
  if (v > 127) {
    throw UsageError{std::string("--pt: expected ") + what + " (" + kNumberForm + "), got '" +
                     text + "'"};
  }
  return static_cast<int>(v);
}

// ---- The listing ----------------------------------------------------------------------------

// One group's units as they are read, each with its derived values and findings, handed to the
// renderer; and the group's errors.
class GroupListing {
 public:
  GroupListing(const InputGroup& g, StreamCodec codec, Renderer* out,
               const std::vector<Violation>& findings)
      : codec_(codec), label_(group_label(g)), reader_(codec), out_(out), findings_(findings) {
    for (const Violation& v : findings_) count(v);
  }

  // The findings about the group as a whole, which come with its parameters.
  std::vector<const Violation*> group_findings() const {
    std::vector<const Violation*> out;
    for (const Violation& v : findings_) {
      if (v.unit == Violation::kGroup) out.push_back(&v);
    }
    return out;
  }

  // Reads and lists one unit; false when the group holds more different parameter sets than
  // are kept (then `error` says so).
  bool add(InputUnit&& in) {
    GroupReader::Read& r = last_;  // replaced by the next unit only once that one is read
    const double time = in.time;
    if (!reader_.read(std::move(in), &r)) {
      error = labelled(label_, reader_.error);
      return false;
    }
    ReportUnit listed;
    listed.number = r.number;
    listed.unit = &r.unit;
    listed.same_as = r.same_as;
    listed.time = time;
    std::vector<Violation> own;  // a unit that is not a parameter set is checked here
    if (!r.same_as) {
      if (r.kept) {
        while (next_ < findings_.size() && findings_[next_].unit < r.number) ++next_;
        for (; next_ < findings_.size() && findings_[next_].unit == r.number; ++next_) {
          listed.findings.push_back(&findings_[next_]);
        }
        listed.derived = derive(codec_, r.unit, reader_.sps_of(r.unit));
      } else {
        own = header_findings(codec_, r.unit, r.number);
        for (const Violation& v : own) {
          count(v);
          listed.findings.push_back(&v);
        }
      }
      unit_errors(label_, r.unit, listed.findings, &errors);
      any_parameter_set_ = any_parameter_set_ || r.unit.parameter_set;
    }
    out_->unit(listed);
    ++listed_;
    return true;
  }

  bool any_parameter_set() const { return any_parameter_set_; }
  size_t listed() const { return listed_; }
  size_t nonconforming() const { return nonconforming_; }

  std::vector<std::string> errors;
  std::string error;

 private:
  void count(const Violation& v) { nonconforming_ += v.finding == Finding::kNonconforming; }

  StreamCodec codec_;
  std::string label_;
  GroupReader reader_;
  GroupReader::Read last_;
  Renderer* out_;
  const std::vector<Violation>& findings_;  // of the first reading
  size_t next_ = 0;                         // the first of them not yet listed
  size_t listed_ = 0;
  size_t nonconforming_ = 0;
  bool any_parameter_set_ = false;
};

// Whether a container track's parameter sets come apart from its samples, in the track's record
// (an avc1 or hvc1 sample entry's avcC or hvcC) or its extradata: then samples without any are
// what the track should hold.
bool sets_apart_from_samples(const InputPlan& plan, const InputGroup& track) {
  if (track.source.rfind("track ", 0) != 0) return false;
  const std::string number = track.source.substr(6);
  for (const InputGroup& g : plan.groups) {
    if (g.units == 0) continue;
    if (g.source == track.source + " extradata") return true;
    if (g.source != "avcC" && g.source != "hvcC") continue;
    for (const auto& [key, value] : g.params) {
      if (key == "track" && value == number) return true;
    }
  }
  return false;
}

// The second reading: every selected group with its units and findings, listed as the units are
// read, then the verdict and the errors.
class Listing : public UnitSink {
 public:
  Listing(std::string name, const InputPlan& plan, const Selection& sel, Renderer* out,
          const std::vector<std::vector<Violation>>* findings)
      : name_(std::move(name)), plan_(plan), sel_(sel), out_(out), findings_(findings) {}

  ReportHead head() const {
    ReportHead h;
    h.input = name_;
    h.format = plan_.format;
    h.codecs = sel_.codecs;
    h.units = sel_.units;
    h.groups = sel_.groups;
    h.all_with_pt = sel_.all_with_pt;
    return h;
  }

  bool group(size_t index, const InputGroup&) override {
    end_group();
    if (!sel_.chosen[index]) return true;
    const InputGroup& g = plan_.groups[index];  // with its counts
    ReportGroup listed;
    listed.group = &g;
    listed.label = group_label(g);
    listed.codec = sel_.codec[index];
    if (listed.codec == StreamCodec::kUnknown) {
      add_error(labelled(listed.label,
                         "no unit reads as an H.264 SPS or PPS or an HEVC VPS, SPS or PPS; name "
                         "the codec with --codec h264|hevc"));
    } else {
      current_ = std::make_unique<GroupListing>(g, listed.codec, out_, (*findings_)[index]);
      listed.findings = current_->group_findings();
    }
    out_->group(listed);
    open_ = true;
    current_index_ = index;
    errors_before_group_ = errors_.size();
    return true;
  }

  bool unit(InputUnit&& u, size_t) override {
    if (!current_) return true;
    if (current_->add(std::move(u))) return true;
    add_error(current_->error);
    stopped_ = true;
    return false;
  }

  // Ends the last group, renders the verdict and says the errors; returns the exit status.
  int finish() {
    end_group();
    // Slices are reported only of a stream read without errors.
    if (!errors_.empty()) slices = nullptr;
    out_->end({nonconforming_, !errors_.empty(), sel_.units, slices}, errors_);
    std::fflush(stdout);
    for (const std::string& e : errors_) {
      std::cerr << "vtparamgen inspect: " << name_ << ": " << e << "\n";
    }
    if (!errors_.empty()) return kExitUsage;
    const bool slices_broken = slices != nullptr && slices->nonconforming > 0;
    return nonconforming_ > 0 || slices_broken ? kExitNonconforming : 0;
  }

  const SliceReport* slices = nullptr;  // a plain stream's, set before finish()

  void add_error(const std::string& e) {
    if (errors_.size() < kMaxListedErrors) {
      errors_.push_back(e);
    } else if (errors_.size() == kMaxListedErrors) {
      errors_.push_back("... and more errors (only the first " + std::to_string(kMaxListedErrors) +
                        " are listed)");
    }
  }

 private:
  void end_group() {
    if (!open_) return;
    open_ = false;
    size_t broken = 0;
    if (current_) {
      for (const std::string& e : current_->errors) add_error(e);
      if (current_->listed() > 0 && !current_->any_parameter_set() && current_->errors.empty() &&
          !stopped_ && !sets_apart_from_samples(plan_, plan_.groups[current_index_])) {
        add_error(labelled(group_label(plan_.groups[current_index_]),
                           std::string("no ") +
                               (sel_.codec[current_index_] == StreamCodec::kHevc ? "VPS, SPS or PPS"
                                                                                 : "SPS or PPS") +
                               " in the input"));
      }
      broken = current_->nonconforming();
    }
    nonconforming_ += broken;
    GroupVerdict v;
    v.label = group_label(plan_.groups[current_index_]);
    v.violations = broken;
    v.unread = errors_.size() > errors_before_group_;
    v.several = sel_.groups > 1;
    v.units = plan_.groups[current_index_].units;
    out_->end_group(v);
    current_.reset();
  }

  std::string name_;
  const InputPlan& plan_;
  const Selection& sel_;
  Renderer* out_;
  const std::vector<std::vector<Violation>>* findings_;
  std::unique_ptr<GroupListing> current_;
  bool open_ = false, stopped_ = false;
  size_t current_index_ = 0, nonconforming_ = 0;
  size_t errors_before_group_ = 0;
  std::vector<std::string> errors_;
};

// Opens the input, or says why it cannot be opened.
void open_input(const InspectOptions& o, StreamCodec forced, std::optional<int> pt,
                InputFile* data) {
  if (!data->open(o.input, forced, pt, o.sdp)) throw UsageError{data->error()};
}

void say_notes(const std::string& name, const std::vector<std::string>& notes) {
  for (const std::string& n : notes)
    std::cerr << "vtparamgen inspect: " << name << ": " << n << "\n";
}

int run_inspect(const InspectOptions& o) {
  if (o.format != "text" && o.format != "json") {
    throw UsageError{"--format: expected text or json, got '" + o.format + "'"};
  }
  const StreamCodec forced = codec_option(o.codec);
  const std::optional<int> pt = pt_option(o.pt);
  const std::string name = o.input == "-" ? "standard input" : o.input;
  const bool json = o.format == "json";
  if (!o.against.empty()) {
    // The call is read (and warned about) before the input, as h264 and hevc do.
    Warnings warnings("inspect");
    const ParamSetCall call =
        resolve_paramset_call(o.call, parse_codec("--against", o.against), &warnings);
    if (warnings.fail_if_strict(o.run)) return kExitUsage;
    warnings.print();
    InputFile data;
    open_input(o, forced, pt, &data);
    const InputPlan& plan = data.plan();
    const Selection sel = select_groups(plan, forced, pt);
    return run_against(name, json, data, plan, sel, call);
  }
  InputFile data;
  SliceWatch watch(o.slices);
  if (!o.no_slices) data.watch_stream(&watch);
  open_input(o, forced, pt, &data);
  say_notes(name, data.notes());
  const InputPlan& plan = data.plan();
  const Selection sel = select_groups(plan, forced, pt);
  say_notes(name, sel.notes);
  CheckPass checked(plan, sel);
  if (plan.error.empty() && sel.error.empty()) {
    data.read_units(&checked);
    checked.finish();
  }
  const std::unique_ptr<Renderer> out = json ? json_renderer() : text_renderer();
  Listing listing(name, plan, sel, out.get(), &checked.findings);
  const std::string error = !plan.error.empty()  ? plan.error
                            : !sel.error.empty() ? sel.error
                                                 : checked.error;
  if (!error.empty()) {
    // Nothing is listed: the JSON form still says why, the text form only on stderr.
    listing.add_error(error);
    if (json) out->begin(listing.head());
    return listing.finish();
  }
  out->begin(listing.head());
  data.read_units(&listing);
  // A stream's slices, each read under the parameter sets it activates (inspect/slices.h) as the
  // stream was read.
  const SliceReport& slices = watch.finish();
  if (plan.format == "annexb" && sel.groups == 1 && sel.chosen[0] &&
      sel.codec[0] != StreamCodec::kUnknown && slices.codec == sel.codec[0]) {
    listing.slices = &slices;
  }
  return listing.finish();
}

}  // namespace

Command add_inspect_command(CLI::App& app) {
  auto o = std::make_shared<InspectOptions>();
  CLI::App* cmd = app.add_subcommand(
      "inspect",
      "print the fields of H.264/HEVC parameter sets (Annex B, hex, base64, an SDP offer, "
      "GStreamer caps, avcC/hvcC records) per payload type with what they break of the "
      "standards, or compare them with the library's for a call");
  cmd->add_option("FILE", o->input, "input file, or - for standard input")
      ->type_name("")
      ->capture_default_str();
  cmd->add_option("--codec", o->codec,
                  "auto, h264 or hevc: read only that codec's payload types, and units that "
                  "nothing names as that codec")
      ->type_name("auto|h264|hevc")
      ->capture_default_str();
  cmd->add_option("--pt", o->pt,
                  "read only this RTP payload type of an offer, caps or capture (with --codec: "
                  "the codec of that payload type in a capture)")
      ->type_name("N");
  cmd->add_option("--format", o->format, "text or json")
      ->type_name("text|json")
      ->capture_default_str();
  cmd->add_option("--sdp", o->sdp,
                  "the offer or answer that negotiated a capture's RTP streams, read before the "
                  "SDP the capture holds")
      ->type_name("FILE");
  cmd->add_option("--against", o->against,
                  "h264 or hevc: print only the fields that differ from the library's parameter "
                  "sets for the call that the options below describe; exit 1 when any differ")
      ->type_name("h264|hevc");
  CLI::Option* every = cmd->add_flag("--slices", o->slices,
                                     "list every slice header of a stream field by field (by "
                                     "default one line per picture)");
  cmd->add_flag("--no-slices", o->no_slices,
                "read no slice header of a stream: its slices are only counted per picture (the "
                "fastest reading of a long stream)")
      ->excludes(every);
  add_paramset_options(cmd, &o->call, std::nullopt);
  add_run_flags(cmd, &o->run);
  cmd->footer(
      "Every unit is checked against the semantics and limits of its standard, and each payload "
      "type's profile and level attributes against its own units; each violation names its "
      "elements, their values, the rule and its clause. Exit status: 0 every parameter set read "
      "and conforming (with --against: and every field matches), 1 read, and some unit does not "
      "conform (with --against: or some field differs, or a unit is missing), 2 cannot read (an "
      "unreadable input, a unit whose bits end before its syntax does, a bad argument, an "
      "output that could not be written, a warning of the call under --strict).");
  return {cmd, [o]() {
            try {
              return run_inspect(*o);
            } catch (const std::bad_alloc&) {
              std::fflush(stdout);
              std::cerr << "vtparamgen inspect: out of memory reading '" << o->input << "'\n";
              return kExitUsage;
            }
          }};
}

}  // namespace vtptool
