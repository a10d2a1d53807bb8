// Our .proto files against the protocol's wire facts (field numbers, types, labels),
// and what the client actually puts on the wire, decoded by the fake server.
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>
#include <gtest/gtest.h>

#include "rithmic/directory.hpp"
#include "rithmic/proto/history.pb.h"
#include "rithmic/proto/order.pb.h"
#include "rithmic/proto/session.pb.h"
#include "rithmic/proto/ticker.pb.h"
#include "rithmic/wire.hpp"
#include "support/fake_rithmic_fixture.hpp"

namespace corvane::rithmic {
namespace {
namespace pb = google::protobuf;

// One row of the facts file, describing one field of one message. The type and label stay as text
// so that they compare directly with what type_word and label_word return.
struct FieldFact {
  int template_id = 0;
  int tag = 0;
  std::string type;
  std::string label;
};

// message -> field name -> fact, read from the wire facts file at test time.
std::map<std::string, std::map<std::string, FieldFact>> load_facts() {
  // A file that can't be opened is reported with EXPECT because ASSERT needs a function returning
  // void. The read loop then finds no lines and the result is an empty map.
  std::ifstream in(CORVANE_RPROTOCOL_FIELDS);
  EXPECT_TRUE(in) << CORVANE_RPROTOCOL_FIELDS;
  std::map<std::string, std::map<std::string, FieldFact>> facts;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    for (std::string col; std::getline(ss, col, '\t');) cols.push_back(col);
    // The columns used are message, template id, field name, tag, type and label, in that order. A
    // shorter row, such as a blank line, is skipped, while a non-numeric id or tag makes std::stoi
    // throw.
    if (cols.size() < 6) continue;
    facts[cols[0]][cols[2]] = FieldFact{std::stoi(cols[1]), std::stoi(cols[3]), cols[4], cols[5]};
  }
  return facts;
}

// Spells a field's type the way the facts do: a scalar by its protobuf name, an enum as
// Message.Enum. The enum must be nested in a message, since containing_type() is null for one
// declared at file level.
std::string type_word(const pb::FieldDescriptor* f) {
  if (f->type() == pb::FieldDescriptor::TYPE_ENUM) {
    const auto* e = f->enum_type();
    return e->containing_type()->name() + "." + e->name();
  }
  return f->type_name();
}

std::string label_word(const pb::FieldDescriptor* f) {
  if (f->is_required()) return "required";
  return f->is_repeated() ? "repeated" : "optional";
}

// One message from each .proto file leads to its file descriptor, and from there to every
// top-level message in that file. A message added to one of these four files is therefore checked
// without a change here; a new file needs its own entry. Envelope is left out, so it needs no
// entry in the facts.
std::vector<const pb::Descriptor*> our_messages() {
  std::vector<const pb::Descriptor*> out;
  for (const auto* file : {rprotocol::RequestLogin::descriptor()->file(), rprotocol::LastTrade::descriptor()->file(),
                           rprotocol::RequestTimeBarReplay::descriptor()->file(),
                           rprotocol::RequestNewOrder::descriptor()->file()})
    for (int i = 0; i < file->message_type_count(); ++i)
      if (file->message_type(i)->name() != "Envelope") out.push_back(file->message_type(i));
  return out;
}

TEST(WireFacts, EveryFieldOfOurProtoFilesMatchesTheFacts) {
  const auto facts = load_facts();
  ASSERT_FALSE(facts.empty());
  std::set<std::string> seen;
  for (const auto* desc : our_messages()) {
    const auto it = facts.find(desc->name());
    ASSERT_NE(it, facts.end()) << desc->name() << " is not a message of the protocol";
    seen.insert(desc->name());
    for (int i = 0; i < desc->field_count(); ++i) {
      const auto* f = desc->field(i);
      // One field is renamed in our files: its name is the presence accessor of another.
      const std::string wire_name = f->name() == "has_settlement_price_" ? "has_settlement_price" : f->name();
      const auto fact = it->second.find(wire_name);
      ASSERT_NE(fact, it->second.end()) << desc->name() << "." << f->name();
      EXPECT_EQ(f->number(), fact->second.tag) << desc->name() << "." << f->name();
      EXPECT_EQ(type_word(f), fact->second.type) << desc->name() << "." << f->name();
      EXPECT_EQ(label_word(f), fact->second.label) << desc->name() << "." << f->name();
      // The template id field must declare its message's template id as its default, so the number
      // is checked against the facts along with the field.
      if (f->number() == kTemplateIdField) {
        EXPECT_EQ(f->default_value_int32(), fact->second.template_id) << desc->name();
      }
    }
    // The loop proves that our fields are in the facts; equal counts prove that none of the facts'
    // fields is absent from ours.
    EXPECT_EQ(static_cast<std::size_t>(desc->field_count()), it->second.size()) << desc->name();
  }
  // Every name in seen was found in the facts, so equal sizes mean that our files cover all of the
  // protocol's messages listed there.
  EXPECT_EQ(seen.size(), facts.size());
}

// Every field on the wire is one the protocol has for that message, with its wire type.
void expect_known_tags(const std::map<std::string, std::map<std::string, FieldFact>>& facts,
                       const fake_rithmic::LoggedRequest& logged) {
  using WFL = pb::internal::WireFormatLite;
  const auto& name = logged.message->GetDescriptor()->name();
  const auto& fields = facts.at(name);
  std::map<int, std::string> by_tag;
  // The wire carries field numbers and no names, so the facts are indexed again by tag.
  for (const auto& [field, fact] : fields) by_tag[fact.tag] = fact.type;
  pb::io::CodedInputStream in(reinterpret_cast<const std::uint8_t*>(logged.bytes.data()),
                              static_cast<int>(logged.bytes.size()));
  int count = 0;
  // ReadTag returns 0 at the end of the input, which ends the loop.
  while (const auto tag = in.ReadTag()) {
    // A tag packs the field number above three bits of wire type: 18 is field 2 (18 >> 3) with
    // wire type 2 (18 & 7), length-delimited.
    const int number = static_cast<int>(WFL::GetTagFieldNumber(tag));
    const auto wire = WFL::GetTagWireType(tag);
    const auto known = by_tag.find(number);
    // A failed ASSERT leaves only this helper, so the caller still goes on to the next logged
    // request.
    ASSERT_NE(known, by_tag.end()) << name << " carries field " << number;
    const auto& type = known->second;
    // Integers, bools and enums all travel as varints, hence the fallback. A fact of type float or
    // bytes would need a branch of its own.
    const auto want = type == "string" ? WFL::WIRETYPE_LENGTH_DELIMITED
                      : type == "double" ? WFL::WIRETYPE_FIXED64
                                         : WFL::WIRETYPE_VARINT;
    EXPECT_EQ(wire, want) << name << " field " << number;
    // Steps over the value so that the next ReadTag starts on a tag; it fails if the value is cut
    // short.
    ASSERT_TRUE(WFL::SkipField(&in, tag));
    ++count;
  }
  // Without this, a request with no bytes would pass, having had nothing checked.
  EXPECT_GT(count, 0) << name;
}

class RoundTrip : public testing::FakeRithmicTest {};

TEST_F(RoundTrip, EveryMessageWeSendDecodesInTheFakeWithTheProtocolsFieldNumbers) {
  const auto facts = load_facts();
  RithmicDirectory directory(io.get_executor(), clock);
  ASSERT_TRUE(run(directory.system_info(fake.url())));
  ASSERT_TRUE(run(directory.gateway_info(fake.url(), "Rithmic Test")));

  // The first star unwraps the result and the second the pointer inside it, so the reference is
  // valid only while ticker lives.
  auto ticker = run(Plant::connect(io.get_executor(), clock, plant_config(InfraType::ticker)));
  ASSERT_TRUE(ticker) << ticker.error().text();
  auto& plant = **ticker;
  auto login = run(plant.login());
  ASSERT_TRUE(login) << login.error().text();
  advance(login->heartbeat_interval);  // one heartbeat
  // Waits for the heartbeat to reach the fake's log, since the template set at the end requires
  // it.
  ASSERT_TRUE(until([&] { return !fake.requests(templates::kRequestHeartbeat).empty(); }));

  rprotocol::RequestReferenceData ref;
  // A proto2 default is not serialized unless the field is set, so each request sets its template
  // id explicitly.
  ref.set_template_id(14);
  ref.set_symbol("ESZ5");
  ref.set_exchange("CME");
  rprotocol::RequestMarketDataUpdate md;
  md.set_template_id(100);
  md.set_symbol("ESZ5");
  md.set_exchange("CME");
  md.set_request(rprotocol::RequestMarketDataUpdate::SUBSCRIBE);
  md.set_update_bits(1 | 2);
  rprotocol::RequestFrontMonthContract front;
  front.set_template_id(113);
  front.set_symbol("ES");
  front.set_exchange("CME");
  rprotocol::RequestDepthByOrderUpdates depth;
  depth.set_template_id(117);
  depth.set_symbol("ESZ5");
  depth.set_exchange("CME");
  depth.set_request(rprotocol::RequestDepthByOrderUpdates::SUBSCRIBE);
  rprotocol::RequestDepthByOrderSnapshot snap;
  snap.set_template_id(115);
  snap.set_symbol("ESZ5");
  snap.set_exchange("CME");
  for (const pb::Message* m : std::initializer_list<const pb::Message*>{&ref, &md, &front, &depth, &snap}) {
    auto answers = run(plant.request(*m));
    ASSERT_TRUE(answers) << answers.error().text();
  }

  auto history = run(Plant::connect(io.get_executor(), clock, plant_config(InfraType::history)));
  ASSERT_TRUE(history);
  ASSERT_TRUE(run((*history)->login()));
  rprotocol::RequestTimeBarReplay bars;
  bars.set_template_id(202);
  bars.set_symbol("ESZ5");
  bars.set_exchange("CME");
  bars.set_bar_type(rprotocol::RequestTimeBarReplay::MINUTE_BAR);
  bars.set_bar_type_period(1);
  bars.set_start_index(1'760'000'000);
  bars.set_finish_index(1'760'000'600);
  bars.set_direction(rprotocol::RequestTimeBarReplay::FIRST);
  bars.set_time_order(rprotocol::RequestTimeBarReplay::FORWARDS);
  rprotocol::RequestTickBarReplay ticks;
  ticks.set_template_id(206);
  ticks.set_symbol("ESZ5");
  ticks.set_exchange("CME");
  ticks.set_bar_type(rprotocol::RequestTickBarReplay::TICK_BAR);
  ticks.set_bar_sub_type(rprotocol::RequestTickBarReplay::REGULAR);
  ticks.set_bar_type_specifier("1");
  ticks.set_start_index(1'760'000'000);
  ticks.set_finish_index(1'760'000'060);
  ticks.set_user_max_count(10000);
  ticks.set_direction(rprotocol::RequestTickBarReplay::FIRST);
  ticks.set_time_order(rprotocol::RequestTickBarReplay::FORWARDS);
  ASSERT_TRUE(run((*history)->request(bars)));
  ASSERT_TRUE(run((*history)->request(ticks)));
  run(plant.logout());

  std::set<int> templates_seen;
  for (const auto& logged : fake.requests()) {
    expect_known_tags(facts, logged);
    templates_seen.insert(logged.template_id);
  }
  // The set ignores order and repeats, such as the login on each of the two plants. Seven ids are
  // set by hand above; 10, 12, 16, 18 and 20 come from the client's own calls.
  EXPECT_EQ(templates_seen, (std::set<int>{10, 12, 14, 16, 18, 20, 100, 113, 115, 117, 202, 206}));
}

}  // namespace
}  // namespace corvane::rithmic
