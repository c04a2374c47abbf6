// virelan2-cli ports: the COM ports present, and with --long what the system knows of each.
#include "cli/commands.h"
#include "cli/conversation.h"
#include "cli/console.h"
#include "cli/exit.h"
#include "cli/streams.h"

#include "link/portnames.h"
#include "link/session.h"

#include <QDir>

namespace cli {

namespace {

const QString Long = QStringLiteral("long");

// COMn and its device, the two columns scripts read.  --long: then what the system knows of
// the device, in fixed columns, empty where it does not say.
int cmdports(const Call& call)
{
    const bool wide = call.isSet(Long);
    Keeper quiet; // the list itself is the output
    const QList<int> found = link::scanports(quiet);
    if (console::interrupted())
        return stopped();
    const QList<link::Adapter> known = wide ? link::adapters() : QList<link::Adapter>();
    QByteArray list;
    for (int n : found) {
        const QString device = link::portname(n - 1);
        list += link::comname(n - 1).toUtf8() + '\t' + QDir::toNativeSeparators(device).toUtf8();
        if (wide)
            for (const QString& column : link::describe(link::adapterof(device, known)))
                list += '\t' + column.toUtf8();
        list += '\n';
    }
    if (found.isEmpty())
        say(QStringLiteral("Доступных COM-портов нет"));
    if (!out(list))
        throw v2::Error(v2::Kind::Output, QStringLiteral("Не удалось вывести список портов"));
    return Done;
}

} // namespace

Command entry::ports()
{
    Command c(QStringLiteral("ports"), QStringLiteral("[--long]"),
              QStringLiteral("Доступные COM-порты, по одному в строке: COMn<TAB>устройство; с --long ещё "
                             "производитель, описание, серийный номер, VID и PID адаптера."),
              0, 0, cmdports);
    c.options = {QCommandLineOption(Long, QStringLiteral("Семь столбцов через табуляцию: COMn, устройство, "
                                                         "производитель, описание, серийный номер, "
                                                         "код производителя USB (VID) и код изделия (PID) - "
                                                         "четыре шестнадцатеричные цифры, как у lsusb; "
                                                         "пусто, где система о порте этого не знает."))};
    return c;
}

} // namespace cli
