// virelan2-cli diff: a unit against its settings file, or two settings files, key by key.
#include "cli/commands.h"
#include "cli/conversation.h"
#include "cli/exit.h"
#include "cli/streams.h"

#include "settings/session.h"
#include "settings/settingsfile.h"

#include <QSet>

#include <optional>

namespace cli {

namespace {

using KeyValues = QList<std::pair<QString, int>>;

QByteArray valuetext(const std::optional<int>& v)
{
    return v ? QByteArray::number(*v) : QByteArray();
}

// Only what the file names is compared: a file may hold some keys and leave the rest alone.
KeyValues only(const KeyValues& all, const KeyValues& named)
{
    KeyValues kept;
    for (const auto& kv : all)
        for (const auto& n : named)
            if (n.first == kv.first)
                kept.append(kv);
    return kept;
}

// The unit's settings as a file read from it would carry them (the bars as the window's
// would stand), so that "read" then "diff" always agree.  Nothing when the read failed; a
// value that cannot be converted is the unit's.
std::optional<KeyValues> readvalues(int index, int* rc)
{
    const std::optional<settings::Reading> r = readsettings(index, rc);
    if (!r)
        return std::nullopt;
    return v2::as(v2::Kind::Unit, [&] { return settings::keyvalues(r->decoded.fields); });
}

// The first argument is "COMn" (the unit on that port, read and left as it was) or a settings
// file; the second is a settings file.  Standard output: key<TAB>first's value<TAB>second's
// value for every key on which they differ.  Done when they agree, Differ when they do not.
int cmddiff(const Call& call)
{
    const QString first = call.args[0];
    const QString second = call.args[1];
    const int index = portindex(first);
    // Every file is taken before the unit hears anything.
    KeyValues left;
    if (index < 0)
        left = settings::filekeys(first);
    const KeyValues right = settings::filekeys(second);

    QList<settings::Difference> found;
    int compared = 0;
    if (index >= 0) {
        int rc = Done;
        const std::optional<KeyValues> unit = readvalues(index, &rc);
        if (!unit)
            return rc;
        // Printed as file, then unit: what was meant, then what is there.
        found = settings::differences(right, only(*unit, right));
        compared = int(right.size());
    } else {
        found = settings::differences(left, right);
        QSet<QString> keys;
        for (const auto& kv : left + right)
            keys.insert(kv.first);
        compared = int(keys.size());
    }

    QByteArray lines;
    for (const settings::Difference& d : found)
        lines += d.key.toUtf8() + '\t' + valuetext(d.left) + '\t' + valuetext(d.right) + '\n';
    if (!out(lines))
        throw v2::Error(v2::Kind::Output, QStringLiteral("Не удалось вывести различия"));
    if (found.isEmpty()) {
        say(QStringLiteral("Различий нет, сравнено ключей: %1").arg(compared));
        return Done;
    }
    say(QStringLiteral("Различаются ключей: %1 из %2").arg(found.size()).arg(compared));
    return Differ;
}

} // namespace

Command entry::diff()
{
    Command c(QStringLiteral("diff"), QStringLiteral("COMn ФАЙЛ | ФАЙЛ1 ФАЙЛ2"),
              QStringLiteral("Сравнить блок с файлом настроек (или два файла); различия: ключ<TAB>файл<TAB>блок."), 2,
              2, cmddiff);
    c.arguments = {{QStringLiteral("COMn|ФАЙЛ1"), QStringLiteral("Порт блока (COM1 ... COM40) или первый файл настроек.")},
                   {QStringLiteral("ФАЙЛ"), QStringLiteral("Файл настроек; сравниваются ключи его раздела [settings].")}};
    return c;
}

} // namespace cli
