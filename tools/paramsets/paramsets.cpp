// vtparamgen h264 / hevc: the parameter sets of a call, in the forms a call's stack takes them:
// hex, an Annex B file, base64, JSON, the SDP attributes of the offer, and the decoder
// configuration record of an MP4 sample entry.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/commands.h"
#include "common/escape.h"
#include "common/files.h"
#include "common/paramset_call.h"
#include "paramsets/forms.h"
#include "vtparamgen.h"

namespace vtptool {
namespace {

struct ParamSetCommand {
  RunFlags run;
  ParamSetOptions call;
  std::optional<std::string> format;  // nothing: the default of the output
  std::string output;
  CLI::Option* output_opt = nullptr;
  std::string payload_type = "96";
};

// The --format value, checked for the codec; the default is hex, annexb with -o.
std::string resolve_format(const ParamSetCommand& o, Codec codec, bool to_file) {
  const std::string format = o.format ? *o.format : to_file ? "annexb" : "hex";
  const std::string cmd = codec == Codec::kH264 ? "h264" : "hevc";
  const std::string record = codec == Codec::kH264 ? "avcc" : "hvcc";
  for (const char* f : {"hex", "annexb", "base64", "json", "sdp"}) {
    if (format == f) return format;
  }
  if (format == record) return format;
  throw UsageError{"--format: expected hex, annexb, base64, json, sdp or " + record + " for " +
                   cmd + ", got " + quoted(format)};
}

// RTP payload types are 7 bits; H.264 and HEVC take a dynamic one (RFC 3551 assigns 0 to 95).
uint32_t resolve_payload_type(const ParamSetCommand& o, Warnings* warnings) {
  const auto pt = parse_number(o.payload_type);
  if (!pt || *pt > 127) {
    throw UsageError{std::string("--payload-type: expected an RTP payload type, 0 to 127 (") +
                     kNumberForm + "; H.264 and HEVC take the dynamic ones, 96 to 127), got " +
                     quoted(o.payload_type)};
  }
  if (*pt < 96) {
    warnings->add("--payload-type " + shown(o.payload_type) +
                  " is not a dynamic payload type (96 to 127), which H.264 and HEVC need");
  }
  return *pt;
}

// The output of a form: text, or bytes (the binary forms print as hex unless -o asks for the
// bytes).
std::string render(const std::string& format, Codec codec, const std::vector<Unit>& units,
                   const std::vector<std::string>& log, const Warnings& warnings, uint32_t pt,
                   bool to_file) {
  if (format == "hex") return hex_lines(units);
  if (format == "base64") return base64_lines(units);
  if (format == "json") return json_document(codec, units, log, warnings.items());
  if (format == "sdp") return sdp(codec, units, pt);
  const Bytes bytes =
      format == "annexb" ? annexb(units) : decoder_configuration_record(codec, units);
  if (to_file) return std::string(bytes.begin(), bytes.end());
  if (format == "annexb") return hex_lines(units);
  return std::string(record_name(codec)) + " (" + std::to_string(bytes.size()) +
         " bytes): " + hex(bytes, " ") + "\n";
}

int run_paramsets(const ParamSetCommand& o, Codec codec) {
  const std::string cmd = codec == Codec::kH264 ? "h264" : "hevc";
  const bool to_file = o.output_opt->count() > 0;
  if (to_file && o.output.empty()) {
    throw UsageError{"-o: expected a file name, or - for standard output, got ''"};
  }
  const std::string format = resolve_format(o, codec, to_file);
  Warnings warnings(cmd);
  const ParamSetCall call = resolve_paramset_call(o.call, codec, &warnings);
  const uint32_t pt = resolve_payload_type(o, &warnings);
  if (warnings.fail_if_strict(o.run)) return kExitUsage;
  warnings.print();

  std::vector<Unit> units;
  std::vector<std::string> log;
  if (format == "json") {
    LogCapture capture(true);  // thread ids masked: the document is the same on every run
    units = write_units(call);
    log = capture.lines;
  } else {
    units = write_units(call);
  }
  const std::string out = render(format, codec, units, log, warnings, pt, to_file);

  if (!to_file || o.output == "-") {
    Output stdout_out = Output::standard();
    stdout_out.write(out);
    stdout_out.close();
    return kExitOk;
  }
  Output file = Output::file("-o", o.output);
  file.write(out);
  file.close();
  std::string sizes;
  for (const Unit& u : units) {
    sizes += (sizes.empty() ? "" : ", ") + std::string(u.name) + " " +
             std::to_string(u.bytes.size()) + " bytes";
  }
  print_summary(o.run, cmd, "wrote " + shown(o.output, 256) + " (" + format + "): " + sizes);
  return kExitOk;
}

Command add_paramset_command(CLI::App& app, Codec codec) {
  auto o = std::make_shared<ParamSetCommand>();
  const bool h264 = codec == Codec::kH264;
  CLI::App* cmd = app.add_subcommand(
      h264 ? "h264" : "hevc",
      h264 ? "write the H.264 SPS and PPS of a call" : "write the HEVC VPS, SPS and PPS of a call");
  add_paramset_options(cmd, &o->call, codec);
  cmd->add_option("--format", o->format,
                  std::string("output form: ") +
                      (h264 ? "hex, annexb, base64, json, sdp, avcc"
                            : "hex, annexb, base64, json, sdp, hvcc") +
                      " (default hex, annexb with -o)")
      ->type_name(h264 ? "hex|annexb|base64|json|sdp|avcc" : "hex|annexb|base64|json|sdp|hvcc");
  o->output_opt = cmd->add_option("-o,--output", o->output,
                                  "write to this file; - for standard output (bytes for annexb "
                                  "and the record, which otherwise print as hex); the summary of "
                                  "what was written goes to stderr")
                      ->type_name("FILE");
  cmd->add_option("--payload-type", o->payload_type,
                  std::string("RTP payload type of the sdp form, 96 to 127 (") + kNumberForm + ")")
      ->type_name("PT")
      ->capture_default_str();
  add_run_flags(cmd, &o->run);
  return {cmd, [o, codec]() { return run_paramsets(*o, codec); }};
}

}  // namespace

Command add_h264_command(CLI::App& app) {
  return add_paramset_command(app, Codec::kH264);
}

Command add_hevc_command(CLI::App& app) {
  return add_paramset_command(app, Codec::kHevc);
}

}  // namespace vtptool
