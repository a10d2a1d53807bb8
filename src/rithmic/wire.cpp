/*
 * Converts protobuf messages to length-prefixed frames and back, and reads the status fields
 * replies have in common. An incoming frame passes through unframe, then peek_template to learn
 * its type, new_message to create an empty object of that type, and decode_message to fill it. The
 * types come from a registry built once from the generated descriptors and constant afterwards.
 * The reply helpers find fields by number through reflection, so they work on any message type and
 * treat a missing field as empty.
 */
#include "rithmic/wire.hpp"

#include <map>
#include <string>

#include <fmt/format.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message.h>
#include <google/protobuf/wire_format.h>
#include <google/protobuf/wire_format_lite.h>

#include "rithmic/proto/history.pb.h"
#include "rithmic/proto/order.pb.h"
#include "rithmic/proto/session.pb.h"
#include "rithmic/proto/ticker.pb.h"

namespace corvane::rithmic {
namespace pb = google::protobuf;
namespace {

// The prototypes belong to protobuf's generated factory and must not be deleted. The transparent
// comparator lets by_name be searched with a string_view without building a string.
struct Registry {
  std::map<int, const pb::Message*> by_template;
  std::map<std::string, int, std::less<>> by_name;
};

// The template of every message type is the default of its template_id field.
const Registry& registry() {
  // A function-local static is initialized once, on first use, even when several threads arrive
  // together.
  static const Registry reg = [] {
    Registry r;
    // One message stands for each proto file, and the loop below then visits all top-level
    // messages of that file. Types from a further proto file are found only once one of its
    // messages is listed here.
    const pb::FileDescriptor* files[] = {
        rprotocol::RequestLogin::descriptor()->file(), rprotocol::LastTrade::descriptor()->file(),
        rprotocol::RequestTimeBarReplay::descriptor()->file(),
        rprotocol::RequestNewOrder::descriptor()->file()};
    for (const auto* file : files) {
      for (int i = 0; i < file->message_type_count(); ++i) {
        const auto* desc = file->message_type(i);
        const auto* field = desc->FindFieldByNumber(kTemplateIdField);
        // Messages without a default template id cannot be looked up and are left out.
        if (!field || !field->has_default_value()) continue;
        const int tid = field->default_value_int32();
        r.by_template[tid] = pb::MessageFactory::generated_factory()->GetPrototype(desc);
        r.by_name.emplace(desc->name(), tid);
      }
    }
    return r;
  }();
  return reg;
}

std::vector<std::string> repeated_text(const pb::Message& m, int number) {
  std::vector<std::string> out;
  const auto* field = m.GetDescriptor()->FindFieldByNumber(number);
  // Reflection calls on a field of the wrong kind abort the program, so the kind is checked first;
  // a message type without such a field gives an empty list.
  if (!field || !field->is_repeated() || field->cpp_type() != pb::FieldDescriptor::CPPTYPE_STRING) return out;
  const auto* refl = m.GetReflection();
  const int n = refl->FieldSize(m, field);
  out.reserve(n);
  for (int i = 0; i < n; ++i) out.push_back(refl->GetRepeatedString(m, field, i));
  return out;
}

// Walks the encoded fields and names the first one that cannot be read: a known field
// sent with another wire type, or one cut short. None when the walk gets to the end.
std::optional<std::string> first_bad_field(std::string_view bytes, const pb::Descriptor* desc) {
  using pb::internal::WireFormatLite;
  pb::io::CodedInputStream in(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  for (;;) {
    const std::uint32_t tag = in.ReadTag();
    if (tag == 0) {
      // ReadTag returns 0 both at the end and for a tag it cannot read; bytes left over mean the
      // latter.
      if (in.CurrentPosition() < static_cast<int>(bytes.size()))
        return fmt::format("{}: buffer underflow", desc->name());
      return std::nullopt;
    }
    const int number = static_cast<int>(WireFormatLite::GetTagFieldNumber(tag));
    const auto wire_type = WireFormatLite::GetTagWireType(tag);
    const auto* field = desc->FindFieldByNumber(number);
    const std::string where = field ? fmt::format("{}.{}: ", desc->name(), field->name())
                                    : fmt::format("{}.{}: ", desc->name(), number);
    if (field) {
      const auto expected = pb::internal::WireFormat::WireTypeForFieldType(field->type());
      // Repeated numeric fields may arrive packed, as one length-delimited block, or one by one.
      // The parser takes both, so the packed form is not a mismatch. A double sent as a varint is
      // one: wire type 0, expected 1.
      const bool packed = field->is_repeated() && field->is_packable() &&
                          wire_type == WireFormatLite::WIRETYPE_LENGTH_DELIMITED;
      if (wire_type != expected && !packed)
        return fmt::format("{}invalid wire type: {} (expected {})", where, static_cast<int>(wire_type),
                           static_cast<int>(expected));
    }
    // Steps over the field's content without looking inside, so wire types within nested messages
    // are not compared here.
    if (!WireFormatLite::SkipField(&in, tag)) return where + "buffer underflow";
  }
}

}  // namespace

// Puts the length in front as four bytes, highest first: 300 bytes get the prefix 00 00 01 2C. The
// length has to fit in 32 bits.
std::string frame_bytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 4);
  const auto n = static_cast<std::uint32_t>(bytes.size());
  out.push_back(static_cast<char>((n >> 24) & 0xFF));
  out.push_back(static_cast<char>((n >> 16) & 0xFF));
  out.push_back(static_cast<char>((n >> 8) & 0xFF));
  out.push_back(static_cast<char>(n & 0xFF));
  out.append(bytes);
  return out;
}

// Partial serialization does not check required fields, so filling them in is up to the caller.
std::string frame_message(const pb::Message& message) { return frame_bytes(message.SerializePartialAsString()); }

// The result is a view into the frame and is valid only as long as that buffer. Bytes beyond the
// stated length are ignored, and a length of zero gives an empty view rather than none.
std::optional<std::string_view> unframe(std::string_view frame) {
  if (frame.size() < 4) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(frame.data());
  const std::uint64_t n = (std::uint64_t{p[0]} << 24) | (std::uint64_t{p[1]} << 16) | (std::uint64_t{p[2]} << 8) | p[3];
  // The size check above keeps this subtraction from wrapping. A 7-byte frame may state at most 3
  // bytes; stating 4 gives none.
  if (n > frame.size() - 4) return std::nullopt;
  return frame.substr(4, n);
}

std::optional<int> peek_template(std::string_view bytes) {
  // Read as the envelope message reads it (the last template id wins, a field that does
  // not decode fails the whole), but skipping the other fields instead of keeping each
  // as an unknown one: every frame of the plants is peeked, quotes included.
  using pb::internal::WireFormatLite;
  static const std::uint32_t kTemplateTag = WireFormatLite::MakeTag(
      rprotocol::Envelope::kTemplateIdFieldNumber, WireFormatLite::WIRETYPE_VARINT);
  pb::io::CodedInputStream in(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  std::optional<int> template_id;
  for (;;) {
    const std::uint32_t tag = in.ReadTag();
    if (tag == 0) break;  // the end, or a tag that does not decode
    if (tag == kTemplateTag) {
      std::uint32_t value = 0;
      // A negative int32 is encoded in ten bytes; ReadVarint32 consumes them all and keeps the low
      // 32 bits, which the cast turns back into the number.
      if (!in.ReadVarint32(&value)) return std::nullopt;
      template_id = static_cast<int>(value);
    } else if (!WireFormatLite::SkipField(&in, tag)) {
      return std::nullopt;
    }
  }
  // Tells a proper end from a tag that could not be read, since both leave the loop the same way.
  if (!in.ConsumedEntireMessage()) return std::nullopt;
  return template_id;
}

// The caller owns the new, empty message; an unknown template gives null.
std::unique_ptr<pb::Message> new_message(int template_id) {
  const auto& reg = registry();
  const auto it = reg.by_template.find(template_id);
  if (it == reg.by_template.end()) return nullptr;
  return std::unique_ptr<pb::Message>(it->second->New());
}

// Expects the bare message name without its package, in exact case.
std::optional<int> template_of(std::string_view message_name) {
  const auto& reg = registry();
  const auto it = reg.by_name.find(message_name);
  if (it == reg.by_name.end()) return std::nullopt;
  return it->second;
}

std::expected<void, std::string> decode_message(std::string_view bytes, pb::Message& out) {
  // The parser would keep a known field of the wrong wire type as an unknown one and
  // answer a message without it; such a message is refused here instead.
  const auto* desc = out.GetDescriptor();
  // A refusal at this point leaves out untouched; after a failed parse below it may be partly
  // filled.
  if (auto bad = first_bad_field(bytes, desc)) return std::unexpected("failed to decode Protobuf message: " + *bad);
  if (out.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) return {};
  std::vector<std::string> missing;
  // ParseFromArray also fails when a required field is absent. Parsing again without that check
  // separates this case from broken bytes, and the error names the first missing field.
  if (out.ParsePartialFromArray(bytes.data(), static_cast<int>(bytes.size()))) out.FindInitializationErrors(&missing);
  if (!missing.empty())
    return std::unexpected(
        fmt::format("failed to decode Protobuf message: {}.{}: required field is missing", desc->name(), missing.front()));
  return std::unexpected(fmt::format("failed to decode Protobuf message: {}: invalid message", desc->name()));
}

std::vector<std::string> user_msg(const pb::Message& m) { return repeated_text(m, kUserMsgField); }
std::vector<std::string> rp_code(const pb::Message& m) { return repeated_text(m, kRpCodeField); }
std::vector<std::string> rq_handler_rp_code(const pb::Message& m) { return repeated_text(m, kRqHandlerRpCodeField); }

int template_id(const pb::Message& m) {
  const auto* field = m.GetDescriptor()->FindFieldByNumber(kTemplateIdField);
  // Types without an int32 template field answer 0 instead of failing in reflection.
  if (!field || field->cpp_type() != pb::FieldDescriptor::CPPTYPE_INT32) return 0;
  return m.GetReflection()->GetInt32(m, field);  // the type's template when unset
}

bool is_intermediate_answer(const pb::Message& m) {
  const auto* desc = m.GetDescriptor();
  const auto* refl = m.GetReflection();
  const auto* handler = desc->FindFieldByNumber(kRqHandlerRpCodeField);
  const auto* code = desc->FindFieldByNumber(kRpCodeField);
  const bool has_handler = handler && handler->is_repeated() && refl->FieldSize(m, handler) > 0;
  const bool has_code = code && code->is_repeated() && refl->FieldSize(m, code) > 0;
  // An answer with a handler code but no final code announces that more will follow; once the
  // final code is present, the message is no longer intermediate.
  return has_handler && !has_code;
}

std::optional<ReplyRefusal> reply_refusal(const std::vector<std::string>& codes) {
  // No codes at all count as success, just like a leading "0".
  if (codes.empty() || codes.front() == "0") return std::nullopt;
  ReplyRefusal r{codes.front(), {}};
  // The entries after the code are joined with single spaces: {"7", "no", "data"} gives code 7 and
  // text "no data".
  for (std::size_t i = 1; i < codes.size(); ++i) {
    if (i > 1) r.text += ' ';
    r.text += codes[i];
  }
  return r;
}

std::string reply_refusal_text(const ReplyRefusal& r) {
  // Text that is empty or only whitespace is left out: the result is "code 7" instead of "no data
  // (code 7)".
  const bool blank = r.text.find_first_not_of(" \t\r\n") == std::string::npos;
  return blank ? fmt::format("code {}", r.code) : fmt::format("{} (code {})", r.text, r.code);
}

}  // namespace corvane::rithmic
