#pragma once
// The analyst's system prompt: the built-in text, and the user's standing instructions
// (`agent.customInstructions`) joined under their header. Pure functions.
#include <string>
#include <string_view>

namespace corvane::agent {

// The built-in prompt, one paragraph of UTF-8.
std::string_view builtin_system_prompt();
// The built-in prompt alone when the instructions are only white space; else the
// prompt, a blank line, the header, a line break and the trimmed instructions.
std::string compose_system_prompt(std::string_view instructions);

}  // namespace corvane::agent
