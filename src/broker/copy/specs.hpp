#pragma once
// Tool specs of the copy group tools: `copy.list` (read); `copy.create`, `copy.update`,
// `copy.enable` and `copy.delete` (the user's alone); `copy.disable`. Plain values.
#include "host/tool_spec.hpp"

namespace corvane::broker::copy {

host::ToolSpec copy_list_spec();
host::ToolSpec copy_create_spec();
host::ToolSpec copy_update_spec();
host::ToolSpec copy_enable_spec();
host::ToolSpec copy_disable_spec();
host::ToolSpec copy_delete_spec();

}  // namespace corvane::broker::copy
