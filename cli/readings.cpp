#include "cli/readings.h"
#include "cli/streams.h"
#include "settings/session.h"

#include "diagnostics/telemetry.h"
#include "link/channel.h"

namespace cli {

std::optional<settings::Readings> takereadings()
{
    int got = 0;
    const std::optional<settings::Readings> r = settings::pollreadings(&got);
    if (!r) {
        // The settings are what the engineer came for: a unit whose poll fails still gets its
        // file, without readings that nobody could vouch for.
        say(link::isopen() ? QStringLiteral("Показания не сняты: ответ на опрос %1 байт из %2; "
                                            "файл без раздела [readings]")
                                 .arg(got)
                                 .arg(telemetry::ReplySize)
                           : QStringLiteral("Показания не сняты: связь с устройством потеряна; "
                                            "файл без раздела [readings]"));
    }
    return r;
}

} // namespace cli
