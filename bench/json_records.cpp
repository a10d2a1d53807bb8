// Reading and writing a document of a few thousand records with the record layer, and
// the same bytes with Boost.JSON (parse + conversion to the same structs).
#include <benchmark/benchmark.h>

#include <boost/json.hpp>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/json.hpp"
#include "core/json/messages.hpp"

namespace bench {

namespace json = corvane::core::json;

// A decimal-like leaf: read from a number or a decimal string, written as a number.
struct Dec {
  double value = 0;
  friend bool operator==(const Dec&, const Dec&) = default;
};

enum class Currency { usd, eur, gbp, usdc, btc, eth };

// Has no fields: its kind word is the whole of what is written for it.
struct UserOrigin {};
struct AgentOrigin {
  std::string session_id;
  std::string provider;
};
struct ExternalOrigin {
  std::string client_id;
};
using Origin = std::variant<UserOrigin, AgentOrigin, ExternalOrigin>;

// The struct both libraries read and write. Its field names and optional fields are declared
// twice, in the record declaration and in the Boost.JSON conversions below, and the two must agree
// or the benchmarks stop handling the same bytes.
struct Fill {
  std::string id;
  std::string account;
  std::string instrument;
  Dec price;
  std::uint64_t qty = 0;
  Currency currency = Currency::usd;
  std::int64_t at = 0;
  Origin origin;
  std::optional<std::string> note;
  bool simulated = false;
};

struct Document {
  std::vector<Fill> fills;
};

// The Tag argument carries no data; it picks the overload for a type. The declaration is a
// function-local static, built on the first call and returned by reference after that. Its words
// must match kCurrencyWords below, which the Boost.JSON side uses.
const json::Enum& json_decl(json::Tag<Currency>) {
  static const json::Enum e = json::enumeration<Currency>("Currency")
                                  .word(Currency::usd, "USD", "US dollar.")
                                  .word(Currency::eur, "EUR", "Euro.")
                                  .word(Currency::gbp, "GBP", "Pound sterling.")
                                  .word(Currency::usdc, "USDC", "USD Coin.")
                                  .word(Currency::btc, "BTC", "Bitcoin.")
                                  .word(Currency::eth, "ETH", "Ether.");
  return e;
}
const json::Record& json_decl(json::Tag<AgentOrigin>) {
  static const json::Record r = json::struct_variant<AgentOrigin>("Origin", "Agent")
                                    .field("sessionId", &AgentOrigin::session_id)
                                    .field("provider", &AgentOrigin::provider);
  return r;
}
const json::Record& json_decl(json::Tag<ExternalOrigin>) {
  static const json::Record r = json::struct_variant<ExternalOrigin>("Origin", "External")
                                    .field("clientId", &ExternalOrigin::client_id);
  return r;
}
// Maps the "kind" word to an alternative. UserOrigin is a unit and needs no record of its own; the
// other two supply their fields through the declarations above. The three words are repeated in
// the Boost.JSON conversions.
const json::Union& json_decl(json::Tag<Origin>) {
  static const json::Union u = json::tagged_union<Origin>("Origin", "kind")
                                   .unit<UserOrigin>("user")
                                   .variant<AgentOrigin>("agent")
                                   .variant<ExternalOrigin>("external");
  return u;
}
// skip_if_none and defaulted apply to the field named just before them: note is left out when
// empty, and simulated may be missing from the input. Price must stay ahead of another field,
// because document_text() finds the end of a price by the comma after it.
const json::Record& json_decl(json::Tag<Fill>) {
  static const json::Record r = json::record<Fill>("Fill")
                                    .field("id", &Fill::id)
                                    .field("account", &Fill::account)
                                    .field("instrument", &Fill::instrument)
                                    .field("price", &Fill::price)
                                    .field("qty", &Fill::qty)
                                    .field("currency", &Fill::currency)
                                    .field("at", &Fill::at)
                                    .field("origin", &Fill::origin)
                                    .field("note", &Fill::note)
                                    .skip_if_none()
                                    .field("simulated", &Fill::simulated)
                                    .defaulted();
  return r;
}
const json::Record& json_decl(json::Tag<Document>) {
  static const json::Record r = json::record<Document>("Document").field("fills", &Document::fills);
  return r;
}

}  // namespace bench

// Dec is a leaf and not a record, so it states its own reading, writing and schema here.
template <>
struct corvane::core::json::Codec<bench::Dec> {
  // Takes one scalar from the source and converts it by its kind. Failures are returned as errors
  // through the source; nothing is thrown here.
  static Status read(Source& src, bench::Dec& out) {
    auto s = src.scalar();
    if (!s) return std::unexpected(std::move(s.error()));
    switch (s->kind) {
      // Whole prices arrive as integers: 21451 is read here, 21451.25 in the floating case.
      // Integers beyond 2^53 may be rounded by the conversion to double.
      case Kind::unsigned_int: out.value = static_cast<double>(s->u); return {};
      case Kind::signed_int: out.value = static_cast<double>(s->i); return {};
      case Kind::floating: out.value = s->d; return {};
      case Kind::string: {
        auto r = std::from_chars(s->text.data(), s->text.data() + s->text.size(), out.value);
        // from_chars stops at the first character it can't use and still reports success, so the
        // end pointer is checked too. "21450.25" passes; "21450.25x" stops before the x and is
        // refused, and an empty string fails with an error code.
        if (r.ec != std::errc() || r.ptr != s->text.data() + s->text.size()) {
          return std::unexpected(src.error("invalid decimal string " + msg::quoted(s->text)));
        }
        return {};
      }
      default: return std::unexpected(src.invalid_type(*s, "a number or a decimal string"));
    }
  }
  // Written as a number even if it was read from a string, so a document with quoted prices comes
  // back with plain ones.
  static void write(Writer& w, const bench::Dec& d) { w.number(d.value); }
  static Value schema(SchemaGen&) { return Value(Object{{"type", "number"}}); }
};

namespace bench {

// ---- The same structs through Boost.JSON ----
namespace bj = boost::json;

// Boost.JSON finds this overload by argument-dependent lookup, through the bench types inside the
// variant, so it has to stay in this namespace.
void tag_invoke(bj::value_from_tag, bj::value& v, const Origin& o) {
  bj::object obj;
  std::visit(
      [&](const auto& alt) {
        using T = std::decay_t<decltype(alt)>;
        // Must be if constexpr: the lambda is compiled once per alternative, and with a plain if
        // the UserOrigin version would fail on session_id, which it doesn't have.
        if constexpr (std::is_same_v<T, UserOrigin>) {
          obj["kind"] = "user";
        } else if constexpr (std::is_same_v<T, AgentOrigin>) {
          obj["kind"] = "agent";
          obj["sessionId"] = alt.session_id;
          obj["provider"] = alt.provider;
        } else {
          obj["kind"] = "external";
          obj["clientId"] = alt.client_id;
        }
      },
      o);
  v = std::move(obj);
}

// Indexed by the enum's numeric value, so the order must follow Currency: position 3 is usdc and
// "USDC". A currency added to the enum also needs its word here, and a larger bound in the loop
// that reads words back.
static const char* const kCurrencyWords[] = {"USD", "EUR", "GBP", "USDC", "BTC", "ETH"};

// Fills the object in the order of the record declaration, and leaves out an empty note as the
// record layer does, so both writers produce the same fields.
void tag_invoke(bj::value_from_tag, bj::value& v, const Fill& f) {
  bj::object o;
  o["id"] = f.id;
  o["account"] = f.account;
  o["instrument"] = f.instrument;
  o["price"] = f.price.value;
  o["qty"] = f.qty;
  o["currency"] = kCurrencyWords[static_cast<int>(f.currency)];
  o["at"] = f.at;
  o["origin"] = bj::value_from(f.origin);
  if (f.note) o["note"] = *f.note;
  o["simulated"] = f.simulated;
  v = std::move(o);
}

// Picks the alternative by its kind word. Errors travel as exceptions here: at() throws on a
// missing member, as_string() on another type, and an unknown kind throws below.
Origin tag_invoke(bj::value_to_tag<Origin>, const bj::value& v) {
  const auto& o = v.as_object();
  std::string_view kind = o.at("kind").as_string();
  if (kind == "user") return UserOrigin{};
  if (kind == "agent") {
    return AgentOrigin{std::string(o.at("sessionId").as_string()),
                       std::string(o.at("provider").as_string())};
  }
  if (kind == "external") return ExternalOrigin{std::string(o.at("clientId").as_string())};
  throw std::runtime_error("unknown origin");
}

Fill tag_invoke(bj::value_to_tag<Fill>, const bj::value& v) {
  const auto& o = v.as_object();
  Fill f;
  f.id = o.at("id").as_string();
  f.account = o.at("account").as_string();
  f.instrument = o.at("instrument").as_string();
  const auto& price = o.at("price");
  // Both forms occur in the test document, where every other price is a string, so the Boost.JSON
  // side needs the same two ways in as the Dec codec.
  if (price.is_string()) {
    const auto& s = price.as_string();
    std::from_chars(s.data(), s.data() + s.size(), f.price.value);
  } else {
    f.price.value = price.to_number<double>();
  }
  f.qty = o.at("qty").to_number<std::uint64_t>();
  std::string_view cur = o.at("currency").as_string();
  // Turns the word back into the enum by its position in the table: "GBP" is found at 2 and
  // becomes Currency::gbp.
  for (int i = 0; i < 6; ++i) {
    if (cur == kCurrencyWords[i]) f.currency = static_cast<Currency>(i);
  }
  f.at = o.at("at").to_number<std::int64_t>();
  f.origin = bj::value_to<Origin>(o.at("origin"));
  // A missing note and a null one both leave the optional empty. Below, a missing simulated keeps
  // the default false.
  if (auto* n = o.if_contains("note"); n && !n->is_null()) f.note = std::string(n->as_string());
  if (auto* s = o.if_contains("simulated")) f.simulated = s->as_bool();
  return f;
}

// Derives each field from the index, with different periods so that variants and optional fields
// mix. For i = 4: price 21451.25, qty 5, BTC, an agent origin with session "ses_4", a note, and
// simulated false.
Document make_document(int n) {
  Document d;
  for (int i = 0; i < n; ++i) {
    Fill f;
    f.id = "fill_" + std::to_string(100000 + i);
    f.account = i % 3 ? "paper-main" : "rtest-01";
    f.instrument = i % 2 ? "NQZ6.CME" : "ESZ6.CME";
    f.price.value = 21450.25 + (i % 97) * 0.25;
    f.qty = 1 + i % 5;
    f.currency = static_cast<Currency>(i % 6);
    f.at = 1790966550000000000LL + i * 1000000LL;
    switch (i % 3) {
      case 0: f.origin = UserOrigin{}; break;
      case 1: f.origin = AgentOrigin{"ses_" + std::to_string(i % 10), "codex"}; break;
      default: f.origin = ExternalOrigin{"client-" + std::to_string(i % 7)}; break;
    }
    if (i % 4 == 0) f.note = "scaled in on the retest of the opening range high";
    f.simulated = i % 5 == 0;
    d.fills.push_back(std::move(f));
  }
  return d;
}

// Built once and shared, so the readers get identical bytes. The scan copies the text piece by
// piece, quoting the second, fourth and later even-numbered prices: 21450.25 stays a number and
// the next, 21450.5, becomes "21450.5".
const std::string& document_text() {
  static const std::string text = [] {
    std::string t = json::to_text(make_document(4000));
    // Decimal-like fields arrive both ways: make every other price a string.
    std::string out;
    // Room for the added quotes: 2,000 of the 4,000 prices gain two characters each, 4,000 in all,
    // so the reserve avoids regrowth.
    out.reserve(t.size() + 20000);
    std::size_t pos = 0;
    bool quote = false;
    while (true) {
      std::size_t k = t.find("\"price\":", pos);
      if (k == std::string::npos) break;
      // Steps over the 8 characters of the key and its colon, to the first digit. This relies on
      // compact text with no space after the colon.
      k += 8;
      std::size_t end = t.find(',', k);
      out.append(t, pos, k - pos);
      if (quote) {
        out += '"';
        out.append(t, k, end - k);
        out += '"';
      } else {
        out.append(t, k, end - k);
      }
      quote = !quote;
      // Resumes at the comma, which the next turn copies along with the text up to the next price.
      // After the last price, the append below the loop copies what is left.
      pos = end;
    }
    out.append(t, pos, std::string::npos);
    return out;
  }();
  return text;
}

void BM_ReadRecordLayer(benchmark::State& state) {
  const std::string& text = document_text();
  for (auto _ : state) {
    auto d = json::from_text<Document>(text);
    // Marks the benchmark as failed, so a read that ended early on an error isn't reported as a
    // fast one.
    if (!d) state.SkipWithError(d.error().to_string().c_str());
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadRecordLayer);

// Times both steps, the parse into a tree and the conversion to structs, because the record
// layer's read also ends in a Document. BM_ParseValueBoostJson times the parse alone; the
// difference is roughly the cost of conversion.
void BM_ReadBoostJson(benchmark::State& state) {
  const std::string& text = document_text();
  for (auto _ : state) {
    bj::value v = bj::parse(text);
    Document d;
    d.fills = bj::value_to<std::vector<Fill>>(v.as_object().at("fills"));
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadBoostJson);

// The same document read from its value tree, as tool inputs are: as declared, and bounded
// (every text held to its field's bound), the tool inputs' read.
void read_value(benchmark::State& state, std::optional<json::Texts> texts) {
  const std::string& text = document_text();
  const auto tree = json::parse(text);
  for (auto _ : state) {
    // With no mode given, the overload without a Texts argument is called, so the declared reading
    // is measured through its usual entry. The test on the optional is inside the loop for both
    // variants.
    auto d = texts ? json::from_value<Document>(*tree, *texts) : json::from_value<Document>(*tree);
    if (!d) state.SkipWithError(d.error().to_string().c_str());
    benchmark::DoNotOptimize(d);
  }
  // No text is read in the loop; counting the size of the text the tree came from puts the rate on
  // the same scale as the text readers.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
void BM_ReadValueAsDeclared(benchmark::State& state) { read_value(state, std::nullopt); }
BENCHMARK(BM_ReadValueAsDeclared);
void BM_ReadValueBounded(benchmark::State& state) { read_value(state, json::Texts::bounded); }
BENCHMARK(BM_ReadValueBounded);

void BM_ParseValueRecordLayer(benchmark::State& state) {
  const std::string& text = document_text();
  for (auto _ : state) {
    auto v = json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseValueRecordLayer);

void BM_ParseValueBoostJson(benchmark::State& state) {
  const std::string& text = document_text();
  for (auto _ : state) {
    bj::value v = bj::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseValueBoostJson);

void BM_WriteRecordLayer(benchmark::State& state) {
  // Reading happens before the clock. The dereference needs a successful read, which holds as long
  // as the generated text matches the declarations.
  Document d = *json::from_text<Document>(document_text());
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = json::to_text(d);
    // Taken from the output, since it differs from the input text: prices that were quoted there
    // are written as plain numbers.
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteRecordLayer);

void BM_WriteBoostJson(benchmark::State& state) {
  Document d = *json::from_text<Document>(document_text());
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The tree is built from the structs inside the loop, because the record layer also starts
    // from structs. This measures conversion plus serialising, not serialising alone.
    bj::object root;
    root["fills"] = bj::value_from(d.fills);
    std::string out = bj::serialize(root);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteBoostJson);

}  // namespace bench

BENCHMARK_MAIN();
