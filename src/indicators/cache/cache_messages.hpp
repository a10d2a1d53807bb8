#pragma once
// The texts the series cache answers with.
namespace corvane::indicators::cache_messages {

inline constexpr const char* kPrintBarsNotRead = "print bars are built, not read";
inline constexpr const char* kPrintBarsNeedHub = "print bars need the market hub";

}  // namespace corvane::indicators::cache_messages
