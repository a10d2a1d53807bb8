#include "core/quote_text.hpp"

#include <array>
#include <bitset>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/decimal_text.hpp"
#include "core/json/declare.hpp"
#include "core/json/direct_text.hpp"

namespace corvane::core {

namespace {

// The members of a quote and of its session statistics this writer knows.
enum class QuoteMember : std::uint8_t { instrument, ts, bid, bid_size, ask, ask_size, last, last_size, session, source };
enum class SessionMember : std::uint8_t { trade_date, open, high, low, prev_close, volume };

// The same for every quote of an instrument (so kept), or written per quote.
constexpr bool kept(QuoteMember m) { return m == QuoteMember::instrument || m == QuoteMember::source; }
constexpr bool kept(SessionMember m) { return m == SessionMember::trade_date; }

// Each known member by its offset in the record.
template <class M, std::size_t N>
using Offsets = std::array<std::pair<std::size_t, M>, N>;

const Offsets<QuoteMember, 10>& quote_offsets() {
  using json::detail::member_offset;
  using M = QuoteMember;
  static const Offsets<M, 10> o{{
      {member_offset(&Quote::instrument), M::instrument},
      {member_offset(&Quote::ts), M::ts},
      {member_offset(&Quote::bid), M::bid},
      {member_offset(&Quote::bid_size), M::bid_size},
      {member_offset(&Quote::ask), M::ask},
      {member_offset(&Quote::ask_size), M::ask_size},
      {member_offset(&Quote::last), M::last},
      {member_offset(&Quote::last_size), M::last_size},
      {member_offset(&Quote::session), M::session},
      {member_offset(&Quote::source), M::source},
  }};
  return o;
}

const Offsets<SessionMember, 6>& session_offsets() {
  using json::detail::member_offset;
  using M = SessionMember;
  static const Offsets<M, 6> o{{
      {member_offset(&SessionStats::trade_date), M::trade_date},
      {member_offset(&SessionStats::open), M::open},
      {member_offset(&SessionStats::high), M::high},
      {member_offset(&SessionStats::low), M::low},
      {member_offset(&SessionStats::prev_close), M::prev_close},
      {member_offset(&SessionStats::volume), M::volume},
  }};
  return o;
}

// One record's declared fields as this writer reads them.
template <class M>
struct Plan {
  bool usable = false;
  std::vector<const json::Field*> fields;  // declared order
  std::vector<M> members;                  // the member of each field
  std::vector<M> varying;                  // the members written per message, declared order
};

// The plan of a record whose every field is a known member, once, and never skipped.
template <class M, std::size_t N>
Plan<M> read_plan(const json::Record& r, const Offsets<M, N>& offsets) {
  Plan<M> p;
  std::bitset<N> seen;
  for (const json::Field& f : r.fields()) {
    std::optional<M> member;
    for (const auto& [offset, m] : offsets)
      if (offset == f.offset) member = m;
    if (!member || f.skip != json::Skip::never || seen.test(static_cast<std::size_t>(*member))) return p;
    seen.set(static_cast<std::size_t>(*member));
    p.fields.push_back(&f);
    p.members.push_back(*member);
    if (!kept(*member)) p.varying.push_back(*member);
  }
  p.usable = seen.all();
  return p;
}

// The record's text cut at each member written per message, the kept members' values
// (taken from `sample`) in place: pieces[i] goes before varying[i], the last one ends the
// text.
template <class M>
std::vector<std::string> pieces_of(const Plan<M>& plan, const void* sample) {
  std::vector<std::string> pieces;
  std::string text = "{";
  for (std::size_t i = 0; i < plan.fields.size(); ++i) {
    const std::string& key = plan.fields[i]->quoted_key;
    text.append(i == 0 ? std::string_view(key).substr(1) : std::string_view(key));
    if (kept(plan.members[i])) {
      json::append_field_value(text, *plan.fields[i], sample);
    } else {
      pieces.push_back(std::move(text));
      text.clear();
    }
  }
  text += '}';
  pieces.push_back(std::move(text));
  return pieces;
}

std::size_t total_size(const std::vector<std::string>& pieces) {
  std::size_t n = 0;
  for (const auto& p : pieces) n += p.size();
  return n;
}

// What every quote shares, read once from the declarations.
struct Layout {
  bool usable = false;
  Plan<QuoteMember> quote;
  Plan<SessionMember> session;
  std::string null_number;   // an absent price or size, as its codec writes it
  std::string null_session;  // absent session statistics
};

Layout read_layout() {
  Layout l;
  l.quote = read_plan(json_decl(json::Tag<Quote>{}), quote_offsets());
  l.session = read_plan(json_decl(json::Tag<SessionStats>{}), session_offsets());
  if (!l.quote.usable || !l.session.usable) return l;
  const Quote none;
  for (std::size_t i = 0; i < l.quote.fields.size(); ++i) {
    if (l.quote.members[i] == QuoteMember::bid) json::append_field_value(l.null_number, *l.quote.fields[i], &none);
    if (l.quote.members[i] == QuoteMember::session)
      json::append_field_value(l.null_session, *l.quote.fields[i], &none);
  }
  l.usable = true;
  return l;
}

const Layout& layout() {
  static const Layout l = read_layout();
  return l;
}

// One instrument's kept parts: the quote's text between the members written per quote,
// with its instrument and source in it; the same for its session statistics, with the
// trade date in it.
struct InstrumentParts {
  std::string instrument;
  std::optional<std::string> provider;
  std::vector<std::string> pieces;
  std::size_t pieces_size = 0;
  std::optional<CalendarDate> trade_date;  // the session pieces' date, once written
  std::vector<std::string> session_pieces;
  std::size_t session_size = 0;

  bool same_source(const std::optional<DataSource>& source) const {
    return source ? provider && json::same_text(*provider, source->provider) : !provider;
  }

  void write_pieces(const Layout& l, const Quote& q) {
    Quote sample;
    sample.instrument = q.instrument;
    sample.source = q.source;
    pieces = pieces_of(l.quote, &sample);
    pieces_size = total_size(pieces);
    if (q.source)
      provider = q.source->provider;
    else
      provider.reset();
  }

  void write_session_pieces(const Layout& l, CalendarDate date) {
    SessionStats sample;
    sample.trade_date = date;
    session_pieces = pieces_of(l.session, &sample);
    session_size = total_size(session_pieces);
    trade_date = date;
  }
};

// A thread serving many instruments over time starts its kept parts again once it holds
// this many.
constexpr std::size_t kKeptInstruments = 1024;

class KeptParts {
 public:
  InstrumentParts& find(const std::string& instrument) {
    if (last_ && json::same_text(last_->instrument, instrument)) return *last_;
    auto it = parts_.find(instrument);
    if (it == parts_.end()) {
      if (parts_.size() >= kKeptInstruments) parts_.clear();
      it = parts_.emplace(instrument, InstrumentParts{}).first;
      it->second.instrument = instrument;
    }
    last_ = &it->second;
    return *last_;
  }

 private:
  std::unordered_map<std::string, InstrumentParts> parts_;  // nodes: addresses stay put
  InstrumentParts* last_ = nullptr;
};

InstrumentParts& parts_for(const Layout& l, const Quote& q) {
  thread_local KeptParts kept;
  InstrumentParts& parts = kept.find(q.instrument.str());
  if (parts.pieces.empty() || !parts.same_source(q.source)) parts.write_pieces(l, q);
  if (q.session && parts.trade_date != q.session->trade_date) parts.write_session_pieces(l, q.session->trade_date);
  return parts;
}

template <class D>
void write_number(json::TextRoom& out, const Layout& l, const std::optional<D>& v) {
  if (v)
    out.skip(decimal_number_text(*v, out.at()));
  else
    out.put(l.null_number);
}

void write_session(json::TextRoom& out, const Layout& l, const InstrumentParts& parts, const SessionStats& s) {
  const auto& varying = l.session.varying;
  for (std::size_t i = 0; i < varying.size(); ++i) {
    out.put(parts.session_pieces[i]);
    switch (varying[i]) {
      case SessionMember::open: write_number(out, l, s.open); break;
      case SessionMember::high: write_number(out, l, s.high); break;
      case SessionMember::low: write_number(out, l, s.low); break;
      case SessionMember::prev_close: write_number(out, l, s.prev_close); break;
      case SessionMember::volume: write_number(out, l, s.volume); break;
      case SessionMember::trade_date: break;  // kept
    }
  }
  out.put(parts.session_pieces.back());
}

// Room for the whole text: the kept parts and a number's most for each member between.
std::size_t room_for(const Layout& l, const InstrumentParts& parts, const Quote& q) {
  std::size_t n = parts.pieces_size + l.quote.varying.size() * (kDecimalNumberTextMax + l.null_number.size()) +
                  l.null_session.size();
  if (q.session) n += parts.session_size + l.session.varying.size() * (kDecimalNumberTextMax + l.null_number.size());
  return n;
}

void write_quote(std::string& out, const Layout& l, const Quote& q) {
  const InstrumentParts& parts = parts_for(l, q);
  json::TextRoom text(out, room_for(l, parts, q));
  const auto& varying = l.quote.varying;
  for (std::size_t i = 0; i < varying.size(); ++i) {
    text.put(parts.pieces[i]);
    switch (varying[i]) {
      case QuoteMember::ts: text.integer(q.ts.ns); break;
      case QuoteMember::bid: write_number(text, l, q.bid); break;
      case QuoteMember::bid_size: write_number(text, l, q.bid_size); break;
      case QuoteMember::ask: write_number(text, l, q.ask); break;
      case QuoteMember::ask_size: write_number(text, l, q.ask_size); break;
      case QuoteMember::last: write_number(text, l, q.last); break;
      case QuoteMember::last_size: write_number(text, l, q.last_size); break;
      case QuoteMember::session:
        if (q.session)
          write_session(text, l, parts, *q.session);
        else
          text.put(l.null_session);
        break;
      case QuoteMember::instrument:
      case QuoteMember::source: break;  // kept
    }
  }
  text.put(parts.pieces.back());
  text.close();
}

}  // namespace

void append_quote_text(std::string& out, const Quote& q) {
  const Layout& l = layout();
  assert(l.usable && "the quote's declaration has a member the text writer does not know");
  if (!l.usable) {
    json::append_text(q, out);
    return;
  }
  write_quote(out, l, q);
}

std::string quote_text(const Quote& q) {
  // Written in room kept by the thread, then copied once into a string of its size.
  thread_local std::string scratch;
  scratch.clear();
  append_quote_text(scratch, q);
  return std::string(scratch);
}

}  // namespace corvane::core
