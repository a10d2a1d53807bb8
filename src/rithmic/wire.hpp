#pragma once
// The R|Protocol frame and message helpers shared by the client, the directory
// questions and the fake server: framing, the template a message carries, a message
// object for a template, decoding with a readable error, and the reply codes.
// Pure functions over protobuf messages; safe from any thread.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace google::protobuf {
class Message;
class Descriptor;
}  // namespace google::protobuf

namespace corvane::rithmic {

// Field numbers every message shares.
inline constexpr int kTemplateIdField = 154467;
inline constexpr int kUserMsgField = 132760;
inline constexpr int kRpCodeField = 132766;
inline constexpr int kRqHandlerRpCodeField = 132764;

// Templates the client itself knows about.
namespace templates {
inline constexpr int kRequestLogin = 10;
inline constexpr int kResponseLogin = 11;
inline constexpr int kRequestLogout = 12;
inline constexpr int kRequestReferenceData = 14;
inline constexpr int kRequestRithmicSystemInfo = 16;
inline constexpr int kResponseRithmicSystemInfo = 17;
inline constexpr int kRequestHeartbeat = 18;
inline constexpr int kResponseHeartbeat = 19;
inline constexpr int kRequestRithmicSystemGatewayInfo = 20;
inline constexpr int kResponseRithmicSystemGatewayInfo = 21;
inline constexpr int kReject = 75;
inline constexpr int kForcedLogout = 77;
inline constexpr int kRequestMarketDataUpdate = 100;
inline constexpr int kRequestFrontMonthContract = 113;
inline constexpr int kRequestDepthByOrderSnapshot = 115;
inline constexpr int kResponseDepthByOrderSnapshot = 116;
inline constexpr int kRequestDepthByOrderUpdates = 117;
inline constexpr int kLastTrade = 150;
inline constexpr int kBestBidOffer = 151;
inline constexpr int kTradeStatistics = 152;
inline constexpr int kDepthByOrder = 160;
inline constexpr int kRequestTimeBarReplay = 202;
inline constexpr int kResponseTimeBarReplay = 203;
inline constexpr int kRequestTickBarReplay = 206;
inline constexpr int kResponseTickBarReplay = 207;
}  // namespace templates

// One frame: the 4-byte big-endian length of the message, then its bytes.
std::string frame_message(const google::protobuf::Message& message);
std::string frame_bytes(std::string_view message_bytes);
// The message bytes of a frame: the first `length` bytes after the prefix. None when the
// frame is shorter than 4 bytes or the prefix claims more than follows.
std::optional<std::string_view> unframe(std::string_view frame);

// The template id of encoded message bytes; none when they do not decode.
std::optional<int> peek_template(std::string_view message_bytes);

// A fresh message of the type a template id names (requests, answers and updates of
// every plant); none for an unknown template.
std::unique_ptr<google::protobuf::Message> new_message(int template_id);
// The template id of a message type by its name ("RequestLogin"); none when unknown.
std::optional<int> template_of(std::string_view message_name);

// Decodes `bytes` into `out`. The error reads "failed to decode Protobuf message: "
// followed by "{message}.{field}: " for the field where decoding stopped, and what went
// wrong ("invalid wire type", "buffer underflow", "required field is missing", ...).
std::expected<void, std::string> decode_message(std::string_view bytes, google::protobuf::Message& out);

// The repeated text fields that every answer may carry.
std::vector<std::string> user_msg(const google::protobuf::Message& m);
std::vector<std::string> rp_code(const google::protobuf::Message& m);
std::vector<std::string> rq_handler_rp_code(const google::protobuf::Message& m);
int template_id(const google::protobuf::Message& m);

// An intermediate part of a multi-message answer: it carries rq_handler_rp_code and no
// rp_code. The final part carries rp_code.
bool is_intermediate_answer(const google::protobuf::Message& m);

// Rithmic's verdict in an rp_code list: none for success (empty, or first entry exactly
// "0"); otherwise the code (first entry) and the text (the other entries joined by
// single spaces, possibly blank).
struct ReplyRefusal {
  std::string code;
  std::string text;
};
std::optional<ReplyRefusal> reply_refusal(const std::vector<std::string>& rp_code);
// "{text} (code {code})", or "code {code}" when the text is blank.
std::string reply_refusal_text(const ReplyRefusal& refusal);

}  // namespace corvane::rithmic
