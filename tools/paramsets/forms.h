// The forms a call's stack takes its parameter sets in: hex and base64 text, the SDP attributes
// of the offer (RFC 6184, RFC 7798), the decoder configuration records of an MP4 sample entry
// (ISO/IEC 14496-15), and a JSON document with what a far end reads from them.
#ifndef VTPARAMGEN_TOOLS_PARAMSETS_FORMS_H_
#define VTPARAMGEN_TOOLS_PARAMSETS_FORMS_H_

#include <string>
#include <vector>

#include "common/codec.h"
#include "common/units.h"

namespace vtptool {

using Bytes = std::vector<unsigned char>;

// Lowercase hex digits, `separator` between bytes.
std::string hex(const Bytes& b, const char* separator);
std::string base64(const Bytes& b);

// "SPS (22 bytes): 00 00 00 01 67 ..." per unit.
std::string hex_lines(const std::vector<Unit>& units);
// "SPS: Z0LAH42N..." per unit: the NAL units without start code, as SDP carries them.
std::string base64_lines(const std::vector<Unit>& units);
// The units as one Annex B byte stream.
Bytes annexb(const std::vector<Unit>& units);

// AVCDecoderConfigurationRecord ('avcC') or HEVCDecoderConfigurationRecord ('hvcC'), NAL unit
// lengths of 4 bytes.
Bytes decoder_configuration_record(Codec codec, const std::vector<Unit>& units);
// "avcC" or "hvcC".
const char* record_name(Codec codec);

// a=rtpmap and a=fmtp of the payload type, each line ended by CRLF as SDP lines are (RFC 4566).
std::string sdp(Codec codec, const std::vector<Unit>& units, unsigned payload_type);

// The units with the SPS's headline fields, the coded and cropped size read from it, the
// library's log lines of writing them and the call's warnings.
std::string json_document(Codec codec, const std::vector<Unit>& units,
                          const std::vector<std::string>& log,
                          const std::vector<std::string>& warnings);

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_PARAMSETS_FORMS_H_
