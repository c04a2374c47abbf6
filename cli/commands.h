#pragma once
// The table of virelan2-cli's commands, in the order the general help lists them.
#include "cli/table.h"

#include <vector>

namespace cli {

const std::vector<Command>& commands();

// Each entry is made beside the functions that run it: ports.cpp, readwrite.cpp (read, write,
// factory), upload.cpp (upload, siren), sounds.cpp (info), watch.cpp, diff.cpp, report.cpp,
// site.cpp (site and its commands).
namespace entry {
Command ports(), read(), write(), factory(), upload(), siren(), info(), watch(), diff(), report(), site();
} // namespace entry

} // namespace cli
