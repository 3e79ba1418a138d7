// vtparamgen splice: do an encoder's slices fit the library's parameter sets? On a device the
// library's units travel with slices a hardware encoder codes for its own units. splice takes
// such an encoder's Annex B stream and the call whose units the library writes, and says:
//   - which elements of the library's units differ from the encoder's own, and what each does to
//     the slices (misreads them, or changes the pictures; the rest "no effect on the slices");
//   - what the slices are under the library's units: the spliced stream (the library's units in
//     place of the encoder's, wherever they stood; -o writes it), every slice header read and
//     checked by inspect's reader under them;
//   - what the decoders make of both streams (FFmpeg's libavcodec, and OpenH264 for H.264 or
//     libde265 for HEVC): the MD5 of each cropped plane of every picture, compared.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "call_options.h"
#include "commands.h"
#include "common/files.h"
#include "common/paramset_call.h"
#include "escape.h"
#include "inspect/check.h"
#include "inspect/input.h"
#include "inspect/json_writer.h"
#include "inspect/slices.h"
#include "splice/decoders.h"
#include "splice/differences.h"
#include "splice/h264_rewrite.h"
#include "splice/hevc_rewrite.h"

namespace vtptool {
namespace {

constexpr int kExitDoNotFit = 1;
constexpr size_t kListedFindings = 20;

struct SpliceOptions {
  std::string codec;
  std::string input;
  std::string output;
  std::string format = "text";
  bool rewrite = false;
  ParamSetOptions call;
  RunFlags run;
};

const char* kind_of(StreamCodec codec, const std::vector<uint8_t>& nal) {
  if (nal.empty()) return "";
  if (codec == StreamCodec::kH264) {
    const unsigned t = nal[0] & 0x1fu;
    return t == 7 ? "SPS" : t == 8 ? "PPS" : "";
  }
  const unsigned t = (nal[0] >> 1) & 0x3fu;
  return t == 32 ? "VPS" : t == 33 ? "SPS" : t == 34 ? "PPS" : "";
}

// One reading of the encoder's stream: its own slices under its own units, and the spliced
// stream built and read as it goes.
class SplicePass : public UnitSink {
 public:
  // With `rewriter`, the slices are re-coded for the library's units as they are copied.
  SplicePass(StreamCodec codec, const std::map<std::string, std::vector<uint8_t>>& library,
             splice::SliceRewriter* rewriter = nullptr)
      : encoder_slices(codec),
        spliced_slices(codec),
        codec_(codec),
        library_(library),
        rewriter_(rewriter) {}

  bool group(size_t, const InputGroup&) override { return true; }

  bool unit(InputUnit&& u, size_t) override {
    ++units_;
    static constexpr uint8_t kStart[] = {0, 0, 0, 1};
    const std::string kind = kind_of(codec_, u.nal);
    if (!kind.empty()) {
      ++encoder_sets;
      // The first of each kind is the one compared.
      if (encoder.count(kind) == 0) {
        const checks::Syntax* sps = encoder.count("SPS") ? &encoder.at("SPS") : nullptr;
        encoder.emplace(kind, read_parameter_set(codec_, u.nal, sps));
      } else if (first_bytes_.count(kind) && first_bytes_.at(kind) != u.nal) {
        other_sets.insert(kind);
      }
      first_bytes_.emplace(kind, u.nal);
      const auto lib = library_.find(kind);
      if (lib != library_.end()) {
        spliced.insert(spliced.end(), kStart, kStart + 4);
        spliced.insert(spliced.end(), lib->second.begin(), lib->second.end());
        spliced_slices.add(lib->second, offset_);
      }
      encoder_slices.add(u.nal, u.offset);
      return true;
    }
    const SliceReading* mine = encoder_slices.add(u.nal, u.offset);
    if (mine != nullptr && mine->read) note_use(mine->syntax);
    std::vector<uint8_t> recoded;
    if (rewriter_ != nullptr && mine != nullptr) {
      splice::Refusal refusal;
      const PictureSummary* picture = encoder_slices.current();
      const bool h264 = codec_ == StreamCodec::kH264;
      const checks::Syntax* pps = encoder_slices.pps(
          mine->syntax.value_or(h264 ? "pic_parameter_set_id" : "slice_pic_parameter_set_id", -1));
      const checks::Syntax* sps =
          pps != nullptr ? encoder_slices.sps(pps->value_or(
                               h264 ? "seq_parameter_set_id" : "pps_seq_parameter_set_id", -1))
                         : nullptr;
      if (!mine->read || picture == nullptr || sps == nullptr) {
        refusal = {"slice_header( )", "the encoder's slice header cannot be read"};
      } else {
        recoded = rewriter_->rewrite(u.nal, *mine, *sps, *pps, *picture, &refusal);
      }
      if (recoded.empty()) {
        refusals.push_back(
            {"unit " + std::to_string(units_) + ": " + refusal.element, refusal.reason});
      } else {
        ++rewritten;
      }
    }
    const std::vector<uint8_t>& out = recoded.empty() ? u.nal : recoded;
    const size_t at = spliced.size();
    spliced.insert(spliced.end(), kStart, kStart + 4);
    spliced.insert(spliced.end(), out.begin(), out.end());
    spliced_slices.add(out, at);
    offset_ = spliced.size();
    encoder_slices.take_pictures();
    spliced_slices.take_pictures();
    return true;
  }

  SliceStream encoder_slices, spliced_slices;
  std::map<std::string, checks::Syntax> encoder;
  std::set<std::string> other_sets;  // kinds with more than one different unit
  size_t encoder_sets = 0;
  std::vector<uint8_t> spliced;
  splice::SliceUse use;
  size_t rewritten = 0;                   // slices re-coded
  std::vector<splice::Refusal> refusals;  // slices that could not be (the first few)

 private:
  void note_use(const checks::Syntax& h) {
    ++use.slices;
    const bool h264 = codec_ == StreamCodec::kH264;
    const int64_t t = h.value_or("slice_type", 2);
    const bool p = h264 ? t % 5 == 0 || t % 5 == 3 : t == 1;
    const bool b = h264 ? t % 5 == 1 : t == 0;
    if (h264 && (t % 5 == 3 || t % 5 == 4)) ++use.sp_si_slices;
    if (b) ++use.b_slices;
    if (h.value_or("field_pic_flag", 0) != 0) ++use.field_slices;
    const bool override_flag = h.value_or("num_ref_idx_active_override_flag", 0) != 0;
    if ((p || b) && !override_flag) ++use.inter_on_default_l0;
    if (b && !override_flag) ++use.b_on_default_l1;
  }

  StreamCodec codec_;
  const std::map<std::string, std::vector<uint8_t>>& library_;
  std::map<std::string, std::vector<uint8_t>> first_bytes_;
  size_t offset_ = 0;
  splice::SliceRewriter* rewriter_;
  size_t units_ = 0;
};

struct DecoderComparison {
  splice::Decoded encoder, spliced;
  bool same = false;
  std::string verdict;  // "the same 30 pictures", "picture 3 differs (Y)", ...
  // The decodes ended before the streams' ends, the verdict settled: the counts are of the
  // pictures decoded until then.
  bool stopped() const { return encoder.stopped || spliced.stopped; }
};

DecoderComparison compare(splice::Decoded enc, splice::Decoded spl) {
  DecoderComparison c;
  c.encoder = std::move(enc);
  c.spliced = std::move(spl);
  const auto& a = c.encoder.pictures;
  const auto& b = c.spliced.pictures;
  size_t first = 0;
  while (first < a.size() && first < b.size() && a[first] == b[first]) ++first;
  // A picture that differs before the spliced stream's decoder gave up is the first fault; the
  // refusal otherwise.
  if (first < a.size() && first < b.size()) {
    const char* planes[] = {"Y", "Cb", "Cr"};
    std::string which;
    if (a[first].width != b[first].width || a[first].height != b[first].height) {
      which = "size " + std::to_string(b[first].width) + "x" + std::to_string(b[first].height) +
              " against " + std::to_string(a[first].width) + "x" + std::to_string(a[first].height);
    } else {
      for (size_t p = 0; p < 3; ++p) {
        if (a[first].md5[p] != b[first].md5[p])
          which += (which.empty() ? "" : ", ") + std::string(planes[p]);
      }
    }
    c.verdict = "picture " + std::to_string(first) + " differs (" + which + ")";
  } else if (!c.spliced.errors.empty()) {
    c.verdict = "refused the spliced stream: " + c.spliced.errors.front();
  } else if (a.size() != b.size()) {
    c.verdict = std::to_string(b.size()) + " pictures from the spliced stream, " +
                std::to_string(a.size()) + " from the encoder's";
  } else {
    c.same = true;
    c.verdict = "the same " + std::to_string(a.size()) + " pictures";
  }
  if (a.empty() && c.same) {
    c.same = false;
    c.verdict = "no picture decoded from either stream";
  }
  return c;
}

std::string call_text(const ParamSetCall& call) {
  return std::string(call.codec == Codec::kH264 ? "H.264" : "HEVC") + " " +
         std::to_string(call.picture.width) + "x" + std::to_string(call.picture.height);
}

int run_splice(const SpliceOptions& o) {
  const Codec codec = parse_codec("CODEC", o.codec);
  const StreamCodec stream_codec = codec == Codec::kH264 ? StreamCodec::kH264 : StreamCodec::kHevc;
  if (o.format != "text" && o.format != "json") {
    throw UsageError{"--format: expected text or json, got " + quoted(o.format)};
  }
  Warnings warnings("splice");
  const ParamSetCall call = resolve_paramset_call(o.call, codec, &warnings);
  if (warnings.fail_if_strict(o.run)) return kExitUsage;
  warnings.print();
  std::map<std::string, std::vector<uint8_t>> library_nal;
  std::map<std::string, checks::Syntax> library;
  {
    LogCapture quiet;  // the writers' log lines are not part of the answer
    for (const Unit& u : write_units(call)) {
      const std::vector<unsigned char> nal = u.nal();
      library_nal[u.name] = std::vector<uint8_t>(nal.begin(), nal.end());
    }
  }
  for (const char* kind : {"VPS", "SPS", "PPS"}) {
    if (library_nal.count(kind) == 0) continue;
    library[kind] = read_parameter_set(stream_codec, library_nal[kind],
                                       library.count("SPS") ? &library["SPS"] : nullptr);
  }

  const std::string text = read_whole_file("FILE", o.input, kMaxInputBytes);
  const std::vector<uint8_t> data(text.begin(), text.end());
  const InputPlan plan = plan_input(data.data(), data.size());
  const std::string name = o.input == "-" ? "standard input" : o.input;
  if (!plan.error.empty()) throw UsageError{name + ": " + plan.error};
  if (plan.format != "annexb") {
    throw UsageError{name + ": splice reads an Annex B stream, this input is " + plan.format};
  }
  SplicePass pass(stream_codec, library_nal);
  read_units(data.data(), data.size(), plan, &pass);
  pass.encoder_slices.finish();
  pass.spliced_slices.finish();
  if (pass.encoder_slices.slices == 0) {
    throw UsageError{name + ": no " + stream_codec_name(stream_codec) + " slice in the input"};
  }
  if (pass.encoder.count("SPS") == 0 || pass.encoder.count("PPS") == 0) {
    throw UsageError{name + ": the input holds no SPS or no PPS to compare with the library's"};
  }
  const std::vector<splice::Difference> diffs =
      splice::differences(stream_codec, pass.encoder, library, pass.use);

  // --rewrite: what keeps the slices from being re-coded, else a second pass that re-codes
  // them; the re-coded stream then stands for the spliced one.
  std::vector<splice::Refusal> refusals;
  std::unique_ptr<splice::SliceRewriter> rewriter;
  std::unique_ptr<SplicePass> recoded;
  if (o.rewrite) {
    if (stream_codec == StreamCodec::kHevc) {
      refusals = splice::hevc_refusals(diffs);
    } else {
      refusals = splice::h264_refusals(pass.encoder.at("SPS"), pass.encoder.at("PPS"),
                                       library.at("SPS"), library.at("PPS"), pass.use);
    }
    if (refusals.empty()) {
      if (stream_codec == StreamCodec::kH264) {
        rewriter = splice::h264_rewriter(library.at("SPS"), library.at("PPS"));
      } else {
        rewriter = splice::hevc_rewriter(library.at("SPS"), library.at("PPS"));
      }
      recoded = std::make_unique<SplicePass>(stream_codec, library_nal, rewriter.get());
      read_units(data.data(), data.size(), plan, recoded.get());
      recoded->encoder_slices.finish();
      recoded->spliced_slices.finish();
      for (const splice::Refusal& r : recoded->refusals) {
        if (refusals.size() < kListedFindings) refusals.push_back(r);
      }
    }
  }
  const SplicePass& result = recoded ? *recoded : pass;
  if (!o.output.empty()) {
    Output out = Output::file("-o", o.output);
    out.write(result.spliced.data(), result.spliced.size());
    out.close();
  }

  // Both streams in every decoder, each decode in a thread of its own; a decoder's two decodes
  // stop once its comparison is settled (the first error in the spliced stream, or the first
  // picture that differs).
  splice::load_decoders();
  const std::vector<std::string> decoders = splice::decoder_names(stream_codec);
  std::vector<splice::DecodedPair> results(decoders.size());
  splice::collect_ffmpeg_log(true);
  {
    std::vector<std::thread> threads;
    for (size_t i = 0; i < decoders.size(); ++i) {
      threads.emplace_back([&, i] {
        results[i] = splice::decode_pair(decoders[i], stream_codec, data, result.spliced);
      });
    }
    for (std::thread& t : threads) t.join();
  }
  splice::collect_ffmpeg_log(false);
  std::vector<DecoderComparison> compared;
  for (splice::DecodedPair& r : results) {
    compared.push_back(compare(std::move(r.encoder), std::move(r.spliced)));
  }

  // The verdict.
  std::vector<std::string> reasons;
  size_t misread = 0;
  for (const splice::Difference& d : diffs) misread += d.effect == splice::Effect::kSyntax ? 1 : 0;
  for (const splice::Refusal& r : refusals)
    reasons.push_back("refused: " + r.element + ": " + r.reason);
  if (misread != 0 && !(recoded && refusals.empty())) {
    reasons.push_back(std::to_string(misread) +
                      (misread == 1 ? " element of the library's units misreads"
                                    : " elements of the library's units misread") +
                      " the slices");
  }
  const SliceStream& under = result.spliced_slices;
  if (under.nonconforming != 0) {
    reasons.push_back(std::to_string(under.nonconforming) +
                      " violations in the slice headers read under the library's units");
  }
  if (under.slices_unread != 0) {
    reasons.push_back(std::to_string(under.slices_unread) +
                      " slices cannot be read under the library's units");
  }
  for (const DecoderComparison& c : compared) {
    if (!c.same) reasons.push_back(c.spliced.decoder + ": " + c.verdict);
  }
  const bool fit = reasons.empty();

  if (o.format == "json") {
    std::printf(
        "{\"input\": %s, \"codec\": %s, \"call\": %s,\n \"pictures\": %zu, \"slices\": %zu,\n",
        json_string(name).c_str(), json_string(o.codec).c_str(),
        json_string(call_text(call)).c_str(), pass.encoder_slices.pictures,
        pass.encoder_slices.slices);
    for (int part = 0; part < 2; ++part) {
      std::printf(" %s: [", part == 0 ? "\"differences\"" : "\"no_effect\"");
      bool any = false;
      for (const splice::Difference& d : diffs) {
        if ((d.effect == splice::Effect::kNone) != (part == 1)) continue;
        std::printf(
            "%s\n  {\"unit\": %s, \"element\": %s, \"encoder\": %s, \"library\": %s, "
            "\"effect\": %s, \"what\": %s}",
            any ? "," : "", json_string(d.unit).c_str(), json_string(d.element).c_str(),
            json_string(d.encoder).c_str(), json_string(d.library).c_str(),
            json_string(splice::effect_name(d.effect)).c_str(), json_string(d.what).c_str());
        any = true;
      }
      std::printf("],\n");
    }
    std::printf(" \"slice_findings\": [");
    for (size_t i = 0; i < under.findings.size() && i < kListedFindings; ++i) {
      std::printf("%s\n  {\"unit\": %zu, \"offset\": %zu, \"finding\": %s}", i ? "," : "",
                  under.findings[i].unit, under.findings[i].offset,
                  violation_json(under.findings[i].violation).c_str());
    }
    std::printf("],\n \"decoders\": [");
    for (size_t i = 0; i < compared.size(); ++i) {
      const DecoderComparison& c = compared[i];
      std::printf(
          "%s\n  {\"decoder\": %s, \"encoder_pictures\": %zu, \"spliced_pictures\": %zu, "
          "\"stopped\": %s, \"same\": %s, \"verdict\": %s, \"encoder_errors\": %zu, "
          "\"spliced_errors\": %zu}",
          i ? "," : "", json_string(c.spliced.decoder).c_str(), c.encoder.pictures.size(),
          c.spliced.pictures.size(), c.stopped() ? "true" : "false", c.same ? "true" : "false",
          json_string(c.verdict).c_str(), c.encoder.errors.size(), c.spliced.errors.size());
    }
    std::printf("],\n \"rewrite\": ");
    if (!o.rewrite) {
      std::printf("null");
    } else {
      std::printf("{\"rewritten\": %zu, \"refusals\": [", recoded ? recoded->rewritten : 0);
      for (size_t i = 0; i < refusals.size(); ++i) {
        std::printf("%s{\"element\": %s, \"reason\": %s}", i ? ", " : "",
                    json_string(refusals[i].element).c_str(),
                    json_string(refusals[i].reason).c_str());
      }
      std::printf("]}");
    }
    std::printf(",\n \"fit\": %s, \"reasons\": [", fit ? "true" : "false");
    for (size_t i = 0; i < reasons.size(); ++i) {
      std::printf("%s%s", i ? ", " : "", json_string(reasons[i]).c_str());
    }
    std::printf("]}\n");
    check_standard_output();
    return fit ? kExitOk : kExitDoNotFit;
  }

  std::printf("%s: %s, %zu pictures in %zu slices; the library's units of the call %s\n",
              name.c_str(), stream_codec_name(stream_codec), pass.encoder_slices.pictures,
              pass.encoder_slices.slices, call_text(call).c_str());
  for (const std::string& kind : pass.other_sets) {
    std::printf("note: the input holds more than one different %s; the first is compared\n",
                kind.c_str());
  }
  size_t width = 0;
  for (const splice::Difference& d : diffs)
    width = std::max(width, d.unit.size() + d.element.size() + 1);
  const int w = static_cast<int>(width);
  for (int part = 0; part < 2; ++part) {
    size_t n = 0;
    for (const splice::Difference& d : diffs)
      n += (d.effect == splice::Effect::kNone) == (part == 1);
    if (part == 0) {
      std::printf("\n%s\n", n == 0
                                ? "no element the slices depend on differs from the encoder's"
                                : "elements the slices depend on that differ from the encoder's:");
    } else {
      std::printf("\n%s\n", n == 0 ? "no other element differs"
                                   : "no effect on the slices (they differ, and the slices do not "
                                     "read them):");
    }
    for (const splice::Difference& d : diffs) {
      if ((d.effect == splice::Effect::kNone) != (part == 1)) continue;
      const std::string label = d.unit + " " + d.element;
      std::printf("  %-*s encoder %s, library %s%s%s\n", w, label.c_str(), d.encoder.c_str(),
                  d.library.c_str(), d.what.empty() ? "" : ": ", d.what.c_str());
    }
  }
  if (o.rewrite) {
    if (recoded && recoded->refusals.empty()) {
      std::printf(
          "\nrewrite: %zu slice headers re-coded for the library's units, the slice data "
          "as it was\n",
          recoded->rewritten);
    } else {
      std::printf("\nrewrite refused:\n");
      for (const splice::Refusal& r : refusals) {
        std::printf("  %s: %s\n", r.element.c_str(), r.reason.c_str());
      }
    }
  }
  std::printf("\nthe %sslices under the library's units (%zu in %zu pictures): ",
              recoded ? "re-coded " : "", under.slices, under.pictures);
  if (under.nonconforming == 0 && under.slices_unread == 0) {
    std::printf("every header read, no rule the checker knows is broken\n");
  } else {
    std::printf("%zu violations, %zu slices not read\n", under.nonconforming, under.slices_unread);
    for (size_t i = 0; i < under.findings.size() && i < kListedFindings; ++i) {
      std::printf("  unit %zu at offset %zu: %s\n", under.findings[i].unit,
                  under.findings[i].offset, violation_text(under.findings[i].violation).c_str());
    }
    if (under.findings.size() > kListedFindings) {
      std::printf("  ... (the first %zu listed)\n", kListedFindings);
    }
  }
  const SliceStream& own = pass.encoder_slices;
  if (own.nonconforming != 0) {
    std::printf("note: the encoder's slices under its own units: %zu violations, first: %s\n",
                own.nonconforming, violation_text(own.findings.front().violation).c_str());
  }
  std::printf("\ndecoded (encoder's stream, spliced stream):\n");
  for (const DecoderComparison& c : compared) {
    std::printf("  %-9s %zu and %zu pictures%s: %s\n", c.spliced.decoder.c_str(),
                c.encoder.pictures.size(), c.spliced.pictures.size(),
                c.stopped() ? " until decoding stopped" : "", c.verdict.c_str());
    if (!c.encoder.errors.empty()) {
      std::printf("            the encoder's stream itself: %s\n",
                  c.encoder.errors.front().c_str());
    }
  }
  if (!o.output.empty()) std::printf("\nwrote the spliced stream to %s\n", o.output.c_str());
  if (fit) {
    std::printf("\nfit: the slices fit the library's units; the same pictures in every decoder\n");
  } else {
    std::printf("\ndo not fit:\n");
    for (const std::string& r : reasons) std::printf("  %s\n", r.c_str());
  }
  check_standard_output();
  return fit ? kExitOk : kExitDoNotFit;
}

}  // namespace

Command add_splice_command(CLI::App& app) {
  auto o = std::make_shared<SpliceOptions>();
  CLI::App* cmd = app.add_subcommand(
      "splice",
      "say whether an encoder's slices fit the library's parameter sets for a call: the elements "
      "that differ and what they do to the slices, the slice headers read under the library's "
      "units, and both streams decoded and compared picture by picture");
  cmd->add_option("CODEC", o->codec, "h264 or hevc")->required()->type_name("h264|hevc");
  cmd->add_option("FILE", o->input, "the encoder's Annex B stream, or - for standard input")
      ->required()
      ->type_name("FILE");
  cmd->add_option("-o,--output", o->output,
                  "write the spliced stream (the library's units in place of the encoder's)")
      ->type_name("FILE");
  cmd->add_option("--format", o->format, "text or json")
      ->type_name("text|json")
      ->capture_default_str();
  cmd->add_flag("--rewrite", o->rewrite,
                "re-code every slice header for the library's units where the slice data can "
                "stay as it is, or say which element keeps it from that and why");
  add_paramset_options(cmd, &o->call, std::nullopt);
  add_run_flags(cmd, &o->run);
  cmd->footer(
      "Exit status: 0 the slices fit the library's units and every decoder outputs the same "
      "pictures from both streams, 1 they do not (the reasons are listed), 2 the input cannot be "
      "read or a bad argument.");
  return {cmd, [o]() { return run_splice(*o); }};
}

}  // namespace vtptool
