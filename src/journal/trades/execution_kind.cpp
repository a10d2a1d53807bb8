/*
 * Gives each `ExecutionKind` its JSON word and description. The table is built once, on the first
 * call, and later calls return the same object, so callers may hold on to the reference.
 */
#include "journal/trades/execution_kind.hpp"

#include "core/json/declare.hpp"

namespace corvane::journal {

const json::Enum& json_decl(json::Tag<ExecutionKind>) {
  static const json::Enum e = json::enumeration<ExecutionKind>("ExecutionKind", "What a fill did to a trip.")
                                  .word(ExecutionKind::entry, "entry", "Opened the trip.")
                                  .word(ExecutionKind::scale_in, "scale_in", "Added to it.")
                                  .word(ExecutionKind::scale_out, "scale_out", "Took part of it off.")
                                  .word(ExecutionKind::exit, "exit", "Closed it.");
  return e;
}

}  // namespace corvane::journal
