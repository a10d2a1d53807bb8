/*
 * Assembles a self-contained HTML page for a sign-in outcome. The outcome indexes a table of fixed
 * texts, and the style, built once with its embedded font, is shared by all pages. The policy sent
 * beside a page holds the hash of that style, so the page and the policy have to come from the
 * same SignInPageStyle.
 */
#include "runtime/account/sign_in_page.hpp"

#include <array>

#include <fmt/format.h>
#include <openssl/sha.h>

#include "core/base64.hpp"

namespace corvane::runtime::account {

namespace {

// Rows stand in the order of SignInOutcome, whose value is the index: `unreachable` is 4 and picks
// the fifth row, with status 502. A new or moved outcome needs the same change here.
constexpr std::array<SignInPageText, 7> kTexts{{
    {200, "You’re signed in", "You can close this tab and go back to Corvane."},
    {400, "This sign-in link has expired",
     "Each link works once, for ten minutes. If Corvane still asks you to sign in, start again there."},
    {400, "Sign-in was cancelled", "Nothing changed. To sign in, start again from Corvane."},
    {400, "Sign-in didn’t finish", "The sign-in page sent you back before it was done. Start again from Corvane."},
    {502, "Corvane Cloud can’t be reached",
     "Your sign-in didn’t finish. Check your connection, then start again from Corvane."},
    {400, "This sign-in wasn’t accepted", "Corvane Cloud didn’t accept it. Start again from Corvane."},
    {502, "Corvane Cloud had a problem", "Your sign-in didn’t finish. Try again from Corvane in a moment."},
}};

// The variable --t scales the pictures with the window: at a height of 800px, 21vh gives 168px, so
// the word mark is 50.4px high with 26.88px above it.
constexpr std::string_view kRules =
    ":root{color-scheme:dark}html,body{margin:0;height:100%}body{display:grid;place-items:center;box-sizing:border-"
    "box;min-height:100%;padding:24px;background:#073f4f;color:#e8eef3;text-align:center;font:400 14px/20px "
    "'Instrument Sans',system-ui,-apple-system,'Segoe UI',sans-serif;-webkit-font-smoothing:antialiased}main{--t:"
    "clamp(112px,21vh,224px);position:relative;display:flex;flex-direction:column;align-items:center}.t{height:var(--"
    "t)}.wm{height:calc(var(--t)*.3);margin-top:calc(var(--t)*.16)}.t svg,.wm svg{display:block;height:100%;width:"
    "auto}.say{position:absolute;top:100%;left:50%;translate:-50% 0;width:min(400px,calc(100vw - 48px))}h1{margin:"
    "40px 0 0;font-size:17px;line-height:24px;font-weight:500;color:#e8eef3;text-wrap:balance}p{margin:8px 0 0;"
    "color:#aebcc8;text-wrap:pretty}";

SignInPageStyle build_style() {
  SignInPageStyle out;
  out.style = "@font-face{font-family:'Instrument Sans';src:url(data:font/woff2;base64,";
  out.style += core::b64_encode(kSignInFont);
  out.style += ") format('woff2');font-weight:400 700;font-display:block}";
  out.style += kRules;
  // The hash covers every byte of the style, font included, so it must be taken after the last
  // append.
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(out.style.data()), out.style.size(), digest.data());
  // The last three directives do not fall back to default-src, so each is named. `img-src data:`
  // admits the icon.
  out.policy = fmt::format(
      "default-src 'none'; style-src 'sha256-{}'; font-src data:; img-src data:; base-uri 'none'; form-action "
      "'none'; frame-ancestors 'none'",
      core::b64_encode(std::span<const std::uint8_t>(digest)));
  return out;
}

}  // namespace

// `at` throws std::out_of_range for a value beyond the table instead of reading past it.
const SignInPageText& sign_in_page_text(SignInOutcome outcome) { return kTexts.at(static_cast<std::size_t>(outcome)); }

const SignInPageStyle& sign_in_page_style() {
  static const SignInPageStyle style = build_style();
  return style;
}

std::string escape_svg_for_data_url(std::string_view svg) {
  std::string out;
  out.reserve(svg.size() + svg.size() / 4);
  for (const char c : svg) {
    switch (c) {
      case '\t': case '\n': case '\r': case ' ': case '"': case '#': case '%': case '&': case '<': case '>':
        // '%' is escaped too, so decoding gives back the exact text: "<a b>" becomes
        // "%3Ca%20b%3E", and "%20" becomes "%2520".
        out += fmt::format("%{:02X}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string sign_in_page(SignInOutcome outcome) {
  const auto& text = sign_in_page_text(outcome);
  const auto& style = sign_in_page_style().style;
  std::string page;
  page.reserve(style.size() + kSignInMark.size() + kSignInWordMark.size() + 2 * kSignInIcon.size() + 1024);
  page += "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
          "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
          "<meta name=\"color-scheme\" content=\"dark\"><meta name=\"theme-color\" content=\"#073f4f\"><title>";
  // Title and message go in without HTML escaping because they come from kTexts and not from the
  // request; a text added there must already be valid markup.
  page += text.title;
  page += " · Corvane</title><link rel=\"icon\" type=\"image/svg+xml\" href=\"data:image/svg+xml,";
  page += escape_svg_for_data_url(kSignInIcon);
  page += "\"><style>";
  // Nothing may be put between the tags and this text: one extra space changes the hash, and the
  // browser then refuses the style.
  page += style;
  page += "</style></head><body><main><div class=\"t\" role=\"img\" aria-label=\"Corvane\">";
  page += kSignInMark;
  page += "</div><div class=\"wm\" aria-hidden=\"true\">";
  page += kSignInWordMark;
  page += "</div><div class=\"say\"><h1>";
  page += text.title;
  page += "</h1><p>";
  page += text.message;
  page += "</p></div></main></body></html>";
  return page;
}

}  // namespace corvane::runtime::account
