/*
 * Turns depth columns into bytes and back. A column's levels are encoded into a body first,
 * because the record around it carries the body's length, and that length lets the reader split a
 * payload without decoding levels. Field order, the shift by one and the factor of 16 appear on
 * both sides and must change together.
 */
#include "store/depth_payload.hpp"

#include <fmt/format.h>

#include "core/saturate.hpp"

namespace corvane::store {

namespace {

StoreError invalid(std::string text) { return StoreError::InvalidArgument{std::move(text)}; }

}  // namespace

void append_depth_record(Bytes& payload, std::int64_t minute, std::int64_t time, bool flag, ByteSpan body) {
  // With minute 60'000'000'000 and time 60'000'000'300 the offset is 300. An earlier time gives 0
  // and so reads back as the minute itself.
  const std::int64_t offset = time > minute ? time - minute : 0;
  write_varint(payload, static_cast<std::uint64_t>(offset));
  payload.push_back(flag ? 1 : 0);
  write_varint(payload, body.size());
  payload.insert(payload.end(), body.begin(), body.end());
}

void append_depth_column(Bytes& payload, std::int64_t minute, const DepthColumn& column) {
  Bytes body;
  write_varint(body, column.levels.size());
  write_varint(body, zigzag(column.levels.empty() ? 0 : column.levels.front().key));
  std::int64_t prev = column.levels.empty() ? 0 : column.levels.front().key;
  for (const auto& l : column.levels) {
    // The subtraction is unsigned, so a falling key wraps: from 100 to 98 the step is 2^64 - 2,
    // and the unsigned addition in decode_depth_body wraps back to 98. The first level's step is
    // 0.
    write_varint(body, static_cast<std::uint64_t>(l.key) - static_cast<std::uint64_t>(prev));
    prev = l.key;
    // A count of 3 with the mark set is stored as 7, and a size of 2.5 as 40.
    write_varint(body, (l.count << 1) | (l.mark ? 1 : 0));
    write_varint(body, core::saturating_round<std::uint64_t>(l.size * 16.0));
  }
  append_depth_record(payload, minute, column.time, column.flag, body);
}

std::vector<DepthRecord> depth_records(ByteSpan payload, std::int64_t minute) {
  std::vector<DepthRecord> out;
  BlockCursor c{payload, kDepthMinuteLabel};
  while (c.pos < payload.size()) {
    auto offset = read_varint(c);
    if (!offset || c.pos >= payload.size()) break;
    const bool flag = payload[c.pos++] == 1;
    auto length = read_varint(c);
    if (!length || *length > c.remaining()) break;
    const auto n = static_cast<std::size_t>(*length);
    const auto time = core::saturating_add(minute, static_cast<std::int64_t>(std::min<std::uint64_t>(*offset, INT64_MAX)));
    // The body is a view into the payload, which must outlive the returned records.
    out.push_back(DepthRecord{time, flag, payload.subspan(c.pos, n)});
    c.pos += n;
  }
  return out;
}

StoreResult<std::vector<DepthLevel>> decode_depth_body(ByteSpan body) {
  BlockCursor c{body, kDepthMinuteLabel};
  auto m = read_varint(c);
  if (!m) return std::unexpected(std::move(m).error());
  auto first = read_varint(c);
  if (!first) return std::unexpected(std::move(first).error());
  // Each level takes at least three bytes.
  if (*m > c.remaining() / 3) return std::unexpected(invalid(fmt::format("{} is malformed: length", kDepthMinuteLabel)));
  std::vector<DepthLevel> levels(static_cast<std::size_t>(*m));
  std::uint64_t key = static_cast<std::uint64_t>(unzigzag(*first));
  for (auto& l : levels) {
    auto step = read_varint(c);
    if (!step) return std::unexpected(std::move(step).error());
    auto count = read_varint(c);
    if (!count) return std::unexpected(std::move(count).error());
    auto size = read_varint(c);
    if (!size) return std::unexpected(std::move(size).error());
    key += *step;
    l.key = static_cast<std::int64_t>(key);
    l.count = *count >> 1;
    l.mark = (*count & 1) != 0;
    l.size = static_cast<double>(*size) / 16.0;
  }
  if (c.pos != body.size()) return std::unexpected(invalid(fmt::format("{} is malformed: trailing bytes", kDepthMinuteLabel)));
  return levels;
}

StoreResult<std::vector<DepthColumn>> decode_depth_payload(ByteSpan payload, std::int64_t minute) {
  std::vector<DepthColumn> out;
  // A record cut short at the end is left out without an error, while a complete record with a bad
  // body fails the whole call.
  for (const auto& r : depth_records(payload, minute)) {
    auto levels = decode_depth_body(r.body);
    if (!levels) return std::unexpected(std::move(levels).error());
    out.push_back(DepthColumn{r.time, r.flag, std::move(*levels)});
  }
  return out;
}

}  // namespace corvane::store
