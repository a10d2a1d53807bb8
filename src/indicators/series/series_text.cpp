#include "indicators/series/series_text.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json/declare.hpp"
#include "core/json/direct_text.hpp"
#include "core/json/json.hpp"
#include "indicators/series/series_publisher.hpp"
#include "indicators/series_message.hpp"

namespace corvane::indicators {

namespace {

// The members of a series message this writer knows.
enum class Member : std::uint8_t {
  indicator,
  version,
  instrument,
  tf,
  rev,
  replaces,
  time,
  columns,
  objects,
  aggressor_source,
  loaded,
  filling,
  error,
  provider,
  compute_ms,
};
constexpr std::size_t kMembers = 15;

// The member a declared field writes, found by the record member it is declared on.
std::optional<Member> member_of(const json::Field& f) {
  using M = SeriesMessage;
  using json::detail::member_offset;
  static const std::array<std::pair<std::size_t, Member>, kMembers> offsets{{
      {member_offset(&M::indicator), Member::indicator},
      {member_offset(&M::version), Member::version},
      {member_offset(&M::instrument), Member::instrument},
      {member_offset(&M::tf), Member::tf},
      {member_offset(&M::rev), Member::rev},
      {member_offset(&M::replaces), Member::replaces},
      {member_offset(&M::time), Member::time},
      {member_offset(&M::columns), Member::columns},
      {member_offset(&M::objects), Member::objects},
      {member_offset(&M::aggressor_source), Member::aggressor_source},
      {member_offset(&M::loaded), Member::loaded},
      {member_offset(&M::filling), Member::filling},
      {member_offset(&M::error), Member::error},
      {member_offset(&M::provider), Member::provider},
      {member_offset(&M::compute_ms), Member::compute_ms},
  }};
  for (const auto& [offset, member] : offsets)
    if (offset == f.offset) return member;
  return std::nullopt;
}

// Members whose values are the same in every message of one series.
bool fixed_for_series(Member m) {
  return m == Member::indicator || m == Member::version || m == Member::instrument || m == Member::tf ||
         m == Member::provider;
}

// The members written per message, in the order this writer writes them; the
// declaration must list them in this order (the series' own members may stand anywhere).
constexpr std::array<Member, 10> kVarying{Member::rev,     Member::replaces,         Member::time,
                                          Member::columns, Member::objects,          Member::aggressor_source,
                                          Member::loaded,  Member::filling,          Member::error,
                                          Member::compute_ms};
// Where in kVarying the run of members a message mostly leaves empty lies: objects,
// aggressor source, loaded, filling and error.
constexpr std::size_t kQuietFirst = 4;
constexpr std::size_t kQuietEnd = 9;
static_assert(kVarying[kQuietFirst] == Member::objects && kVarying[kQuietFirst + 1] == Member::aggressor_source &&
              kVarying[kQuietFirst + 2] == Member::loaded && kVarying[kQuietFirst + 3] == Member::filling &&
              kVarying[kQuietFirst + 4] == Member::error && kVarying[kQuietEnd] == Member::compute_ms);

// Whether every member of that run is empty in the payload: the run then writes a constant text.
bool quiet(const SeriesPayload* p) {
  return !p || (!p->objects && p->coverage.aggressor_source == 255 && p->coverage.refused == PrintCoverage::kNone &&
                !p->coverage.filling && !p->error);
}

// What every series message shares, read once from the declarations.
struct Layout {
  bool usable = false;
  std::vector<const json::Field*> fields;  // declared order
  std::vector<Member> members;             // the member of each field
  std::string null_text;                   // an absent member, as its codec writes it
  std::string false_text, true_text;       // a flag
  std::string all;                         // the whole-series span
  std::string span_from;                   // a span's text up to its first time, key included
  std::string span_to;                     // the key of its last time
  const json::Field* column_key = nullptr;
  std::string column_open;                 // a column's text before its key's value
  std::string column_values;               // the key of its values
};

Layout read_layout() {
  Layout l;
  const json::Record& r = json_decl(json::Tag<SeriesMessage>{});
  std::bitset<kMembers> seen;
  std::vector<Member> varying;
  for (const json::Field& f : r.fields()) {
    const std::optional<Member> m = member_of(f);
    if (!m || f.skip != json::Skip::never || seen.test(static_cast<std::size_t>(*m))) return l;
    seen.set(static_cast<std::size_t>(*m));
    l.fields.push_back(&f);
    l.members.push_back(*m);
    if (!fixed_for_series(*m)) varying.push_back(*m);
  }
  if (!seen.all() || !std::equal(varying.begin(), varying.end(), kVarying.begin(), kVarying.end())) return l;

  const json::Union& u = json_decl(json::Tag<SeriesSpan>{});
  const json::Record& span = json_decl(json::Tag<ReplaceSpan>{});
  if (u.variants().size() != 2 || u.variants()[0].record || !u.variants()[1].record ||
      &u.variants()[1].record() != &span || span.fields().size() != 2 ||
      span.fields()[0].offset != json::detail::member_offset(&ReplaceSpan::from) ||
      span.fields()[1].offset != json::detail::member_offset(&ReplaceSpan::to))
    return l;
  l.all = json::to_text(SeriesSpan{ReplaceAll{}});
  l.span_from = "{";
  json::write_escaped_string(l.span_from, u.tag_key());
  l.span_from += ':';
  json::write_escaped_string(l.span_from, u.variants()[1].word);
  l.span_from += span.fields()[0].quoted_key;
  l.span_to = span.fields()[1].quoted_key;

  const json::Record& column = json_decl(json::Tag<SeriesColumn>{});
  if (column.fields().size() != 2 || column.fields()[0].offset != json::detail::member_offset(&SeriesColumn::key) ||
      column.fields()[1].offset != json::detail::member_offset(&SeriesColumn::values))
    return l;
  l.column_key = &column.fields()[0];
  l.column_open = "{" + l.column_key->quoted_key.substr(1);
  l.column_values = column.fields()[1].quoted_key;

  const SeriesMessage none;
  const auto objects = std::find(l.members.begin(), l.members.end(), Member::objects) - l.members.begin();
  json::append_field_value(l.null_text, *l.fields[static_cast<std::size_t>(objects)], &none);
  l.false_text = json::to_text(false);
  l.true_text = json::to_text(true);
  l.usable = true;
  return l;
}

const Layout& layout() {
  static const Layout l = read_layout();
  return l;
}

// One series' kept parts: the text between the members written per message, with the
// series' own members and the keys in it, and each column's text up to its values.
struct SeriesParts {
  std::string key;  // the series key
  std::string indicator;
  std::optional<std::uint32_t> version;
  core::Timeframe tf;
  std::string instrument;
  std::string provider;
  std::vector<std::string> pieces;  // pieces[i] goes before kVarying[i]; the last ends the text
  std::size_t pieces_size = 0;
  std::string quiet_text;  // the run of mostly empty members when all are empty, their pieces included
  std::vector<std::string> column_names;
  std::vector<std::string> column_opens;

  bool for_series(std::string_view instrument_text, std::string_view provider_text, const SeriesUpdate& u) const {
    return json::same_text(indicator, u.indicator) && version == u.version && tf == u.timeframe &&
           json::same_text(instrument, instrument_text) && json::same_text(provider, provider_text) && !pieces.empty();
  }

  void write_pieces(const Layout& l, std::string_view instrument_text, std::string_view provider_text,
                    const SeriesUpdate& u) {
    indicator = u.indicator;
    version = u.version;
    tf = u.timeframe;
    instrument.assign(instrument_text);
    provider.assign(provider_text);
    // The series' own members as its record holds them, each written by its codec.
    const SeriesUpdate bare{u.key, u.indicator, u.version, u.timeframe, nullptr, 0};
    const SeriesMessage m = series_message(instrument_text, provider_text, bare);
    pieces.clear();
    std::string text = "{";
    for (std::size_t i = 0; i < l.fields.size(); ++i) {
      const std::string& key = l.fields[i]->quoted_key;
      text.append(i == 0 ? std::string_view(key).substr(1) : std::string_view(key));
      if (fixed_for_series(l.members[i])) {
        json::append_field_value(text, *l.fields[i], &m);
      } else {
        pieces.push_back(std::move(text));
        text.clear();
      }
    }
    text += '}';
    pieces.push_back(std::move(text));
    pieces_size = 0;
    for (const auto& p : pieces) pieces_size += p.size();
    quiet_text.clear();
    for (std::size_t i = kQuietFirst; i < kQuietEnd; ++i)
      quiet_text += pieces[i] + (kVarying[i] == Member::filling ? l.false_text : l.null_text);
  }

  const std::string& column_open(const Layout& l, std::size_t i, const std::string& name) {
    if (column_names.size() <= i) {
      column_names.resize(i + 1);
      column_opens.resize(i + 1);
    }
    if (column_opens[i].empty() || !json::same_text(column_names[i], name)) {
      column_names[i] = name;
      SeriesColumn c;
      c.key = name;
      column_opens[i] = l.column_open;
      json::append_field_value(column_opens[i], *l.column_key, &c);
      column_opens[i] += l.column_values;
    }
    return column_opens[i];
  }
};

// A thread serving many series over time starts its kept parts again once it holds this
// many.
constexpr std::size_t kKeptSeries = 1024;

// The kept parts of this thread's series, by series key. A frame's updates come in the
// same order bar after bar, so the series after the last one written is tried first.
class KeptParts {
 public:
  SeriesParts& find(const std::string& key) {
    const std::size_t next = last_ + 1;
    if (next < parts_.size() && json::same_text(parts_[next].key, key)) return at(next);
    if (last_ < parts_.size() && json::same_text(parts_[last_].key, key)) return at(last_);
    if (auto it = index_.find(key); it != index_.end()) return at(it->second);
    if (parts_.size() >= kKeptSeries) {
      parts_.clear();
      index_.clear();
    }
    index_.emplace(key, parts_.size());
    parts_.emplace_back().key = key;
    return at(parts_.size() - 1);
  }

 private:
  SeriesParts& at(std::size_t i) {
    last_ = i;
    return parts_[i];
  }

  std::vector<SeriesParts> parts_;
  std::unordered_map<std::string, std::size_t> index_;
  std::size_t last_ = 0;
};

SeriesParts& parts_for(std::string_view instrument, std::string_view provider, const SeriesUpdate& u) {
  thread_local KeptParts kept;
  SeriesParts& parts = kept.find(u.key);
  if (!parts.for_series(instrument, provider, u)) parts.write_pieces(layout(), instrument, provider, u);
  return parts;
}

void write_replaces(json::TextRoom& out, const Layout& l, const SeriesPayload* p) {
  if (!p || p->replaces == SeriesPayload::Replaces::all) {
    out.put(l.all);
    return;
  }
  out.put(l.span_from);
  char* from = out.at();
  out.integer(p->from);
  out.put(l.span_to);
  // A live bar's span is one bar: its last time is its first, whose digits are there.
  if (p->to == p->from)
    out.put(std::string_view(from, static_cast<std::size_t>(out.at() - from) - l.span_to.size()));
  else
    out.integer(p->to);
  out.put('}');
}

void write_columns(json::TextRoom& out, const Layout& l, SeriesParts& parts, const SeriesPayload* p) {
  out.put('[');
  if (p) {
    for (std::size_t i = 0; i < p->columns.size(); ++i) {
      const auto& [name, values] = p->columns[i];
      if (i > 0) out.put(',');
      out.put(parts.column_open(l, i, name));
      if (packs_as_null(values))
        out.put(l.null_text);
      else
        out.quoted(packed_size(values.size()), [&](char* at) { pack_values_to(at, values); });
      out.put('}');
    }
  }
  out.put(']');
}

// The mostly empty members, one by one: some of them hold a value.
void write_loud(json::TextRoom& out, const Layout& l, const SeriesParts& parts, const SeriesPayload& p) {
  const auto& piece = parts.pieces;
  const PrintCoverage& c = p.coverage;
  out.put(piece[kQuietFirst]);
  if (p.objects)
    out.codec(p.objects->objects);
  else
    out.put(l.null_text);
  out.put(piece[kQuietFirst + 1]);
  if (c.aggressor_source != 255)
    out.codec(static_cast<core::AggressorSource>(c.aggressor_source));
  else
    out.put(l.null_text);
  out.put(piece[kQuietFirst + 2]);
  if (c.refused != PrintCoverage::kNone)
    out.codec(market::PrintsLoaded{c.sessions, c.held, c.refused == 1});
  else
    out.put(l.null_text);
  out.put(piece[kQuietFirst + 3]);
  out.put(c.filling ? l.true_text : l.false_text);
  out.put(piece[kQuietFirst + 4]);
  if (p.error)
    out.codec(series_error(*p.error));
  else
    out.put(l.null_text);
}

// Room for every member but those written by their codecs.
std::size_t room_for(const Layout& l, const SeriesParts& parts, const SeriesPayload* p) {
  constexpr std::size_t kNumber = 24;  // an integer's or a double's text
  std::size_t n = parts.pieces_size + 4 * kNumber + l.span_from.size() + l.span_to.size() + l.all.size() + 8 +
                  kVarying.size() * (l.null_text.size() + l.false_text.size() + l.true_text.size());
  if (!p) return n;
  n += packed_size(p->times.size()) + 2;
  for (std::size_t i = 0; i < p->columns.size(); ++i) {
    const auto& [name, values] = p->columns[i];
    // A column's key with every byte escaped, its packed values and its punctuation.
    n += l.column_open.size() + l.column_values.size() + 6 * name.size() + 4 + packed_size(values.size()) +
         l.null_text.size() + 4;
  }
  return n;
}

}  // namespace

void append_series_text(std::string& out, std::string_view instrument, std::string_view provider,
                        const SeriesUpdate& update) {
  const Layout& l = layout();
  assert(l.usable && "the series message's declaration has a member the text writer does not know");
  if (!l.usable) {
    out += series_message(instrument, provider, update).serialize();
    return;
  }
  SeriesParts& parts = parts_for(instrument, provider, update);
  const SeriesPayload* p = update.payload.get();
  json::TextRoom text(out, room_for(l, parts, p));
  const auto& piece = parts.pieces;
  text.put(piece[0]);
  text.integer(update.seq);
  text.put(piece[1]);
  write_replaces(text, l, p);
  text.put(piece[2]);
  const auto times = p ? std::span<const std::int64_t>(p->times) : std::span<const std::int64_t>();
  text.quoted(packed_size(times.size()), [&](char* at) { pack_times_to(at, times); });
  text.put(piece[3]);
  write_columns(text, l, parts, p);
  if (quiet(p))
    text.put(parts.quiet_text);
  else
    write_loud(text, l, parts, *p);
  text.put(piece[kQuietEnd]);
  text.number(p ? p->compute_ms : 0.0);
  text.put(piece[kQuietEnd + 1]);
  text.close();
}

}  // namespace corvane::indicators
