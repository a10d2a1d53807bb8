#pragma once
// The pages a browser gets back from a Corvane sign-in on the local server's
// /auth/callback: one small HTML document per outcome that says what happened and what to
// do next, with its font and pictures inside it and a content security policy that lets
// only its own style (by hash), data fonts and data images load.
//
// Threading: safe from any thread; the style and its policy are built once per process.
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::runtime::account {

// The result of one callback; it chooses the page and its status.
enum class SignInOutcome : std::uint8_t { completed, expired, cancelled, unfinished, unreachable, refused, failed };

struct SignInPageText {
  std::uint16_t status;
  std::string_view title;
  std::string_view message;
};
const SignInPageText& sign_in_page_text(SignInOutcome outcome);

struct SignInPageStyle {
  std::string style;   // the text of the page's one `style` element
  std::string policy;  // the Content-Security-Policy that admits it by its SHA-256
};
// Built on first use, then the same for the life of the process.
const SignInPageStyle& sign_in_page_style();

// The whole page of an outcome, on one line.
std::string sign_in_page(SignInOutcome outcome);

// An SVG text made fit for a data address: tab, line feed, carriage return, space, '"',
// '#', '%', '&', '<' and '>' as "%XX"; every other byte as it is.
std::string escape_svg_for_data_url(std::string_view svg);

// The build's page assets (generated from the files under assets/ and the page font).
extern const std::string_view kSignInFont;
extern const std::string_view kSignInMark;
extern const std::string_view kSignInWordMark;
extern const std::string_view kSignInIcon;

}  // namespace corvane::runtime::account
