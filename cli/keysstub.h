#pragma once
// TEMPORARY, deleted when the console seam's key reading lands in cli/console.h: the same
// declarations, so that `site run` is written against them as they will be.
namespace console {

enum class Key { None, Enter, Space, Escape };

// Standard input and standard error are a terminal: the engineer can be asked.
bool interactive();

// One key, without echo; None when a stop was asked or the input ended.
Key readkey();

} // namespace console
