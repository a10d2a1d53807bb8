#pragma once
// A fill that turns one key's position from long to short (or back) split for good into
// a closing part (the fill's id, the quantity that flattens) and an opening part (the id
// followed by "~open", the rest), so that the trade the reversal opens has a first fill,
// and therefore a stable id, of its own. The fee is shared by quantity, exactly. Pure;
// safe from any thread.
#include <string_view>
#include <vector>

#include "journal/repo/bodies.hpp"

namespace corvane::journal {

inline constexpr std::string_view kOpeningPartSuffix = "~open";

struct FillSplit {
  JournalFill closing;
  JournalFill opening;
  friend bool operator==(const FillSplit&, const FillSplit&) = default;
};

// Walks the key's fills (sorted by ts, seq, fill id) with the running position and puts
// each reversing fill's two parts in its place, closing part first; answers the splits in
// fill order. A fill that only flattens or opens from flat is left whole.
std::vector<FillSplit> split_reversing_fills(std::vector<JournalFill>& fills);

}  // namespace corvane::journal
