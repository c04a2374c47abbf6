/*
 * Gathers each command's entry into one table, built on the first call and shared by every call
 * after it.
 */
#include "cli/commands.h"

namespace cli {

const std::vector<Command>& commands()
{
    // A function-local static is built once, so the entry functions run only on the first call.
    static const std::vector<Command> table{
        entry::ports(), entry::read(),  entry::write(), entry::factory(), entry::upload(),
        entry::siren(), entry::info(),  entry::watch(), entry::diff(),    entry::report(),
        entry::site(),
    };
    return table;
}

} // namespace cli
