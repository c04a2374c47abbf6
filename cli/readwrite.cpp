// virelan2-cli read, write and factory: the unit's settings into a settings file, and a file's
// keys (or the factory values) into the unit, checked by reading back.
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/conversation.h"
#include "cli/exit.h"
#include "cli/readings.h"
#include "cli/streams.h"

#include "settings/inifile.h"
#include "settings/session.h"
#include "settings/settingsfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace cli {

namespace {

const QString NoReadings = QStringLiteral("no-readings");
const QString Set = QStringLiteral("set");

// A file that cannot be written is found before the unit is asked anything.
void checkwritable(const QString& path)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw v2::Error(v2::Kind::Input, ini::aboutfile(path, settings::fileproblem(path, true)));
    f.cancelWriting();
    // An earlier file's [sounds] is carried into the new one, so it must be readable too.
    QFile earlier(path);
    if (QFileInfo(path).isFile() && !earlier.open(QIODevice::ReadOnly))
        throw v2::Error(v2::Kind::Input, ini::aboutfile(path, settings::fileproblem(path, false)));
}

int cmdread(const Call& call)
{
    const int index = call.port(0);
    const QString file = call.args.value(1);
    const bool withreadings = !call.isSet(NoReadings);
    if (!file.isEmpty())
        checkwritable(file);
    std::optional<settings::Readings> readings;
    int rc = Done;
    const std::optional<settings::Reading> r = readsettings(index, &rc, [&] {
        if (withreadings)
            readings = takereadings();
    });
    if (!r)
        return rc;
    // The unit's values are converted before any file is touched; one that cannot be is the
    // unit's.
    const settings::UnitInfo info = settings::unitinfo(*r);
    const QByteArray text = v2::as(v2::Kind::Unit, [&] {
        return settings::filetext(r->decoded.fields, info, readings);
    });
    if (file.isEmpty()) {
        if (!out(text))
            throw v2::Error(v2::Kind::Output, QStringLiteral("Не удалось вывести настройки"));
        return Done;
    }
    // Written only now, whole or not at all: a failed read has left an earlier file as it was.
    settings::savefile(file, r->decoded.fields, info, readings);
    say(QStringLiteral("Настройки сохранены в файл \"") + QDir::toNativeSeparators(file) + QLatin1Char('"'));
    return Done;
}

// What a write changes, key by key.
void listchanges(const settings::Fields& before, const settings::Fields& after)
{
    const auto was = settings::keyvalues(before);
    const auto will = settings::keyvalues(after);
    QStringList lines;
    for (int i = 0; i < was.size(); ++i)
        if (was[i].second != will[i].second)
            lines.append(QStringLiteral("  %1: %2 -> %3").arg(was[i].first).arg(was[i].second).arg(will[i].second));
    if (lines.isEmpty()) {
        say(QStringLiteral("Изменяемых полей нет: блок получит те же значения"));
        return;
    }
    say(QStringLiteral("Изменяемые поля:"));
    for (const QString& l : lines)
        say(l);
}

// The file's keys and then the --set ones over fields; the Error names the file or the key.
settings::Fields applied(settings::Fields fields, const QString& file, const QStringList& sets)
{
    if (!file.isEmpty())
        fields = settings::loadfile(file, fields);
    for (const QString& s : sets)
        fields = settings::setkey(fields, s);
    return fields;
}

// Reads the unit, writes it with the changes, takes the verdict and reads it back.
int writeover(const QString& file, const QStringList& sets, bool factory)
{
    Printer printer;
    if (console::interrupted())
        return stopped();
    const settings::Reading r = settings::readunit(printer);
    if (!goodread(r)) {
        if (r.complete())
            say(QStringLiteral("Запись не выполнена: настройки блока прочитаны с ошибкой"));
        return UnitFailed;
    }
    const settings::Fields before = settings::asshown(r.decoded.fields);
    const settings::Fields after = applied(factory ? settings::factoryfields() : before, file, sets);
    listchanges(before, after);
    if (console::interrupted())
        return stopped();

    if (settings::writeunit(after, printer) != settings::Written::Done)
        return UnitFailed; // " Ошибка Записи" has been said
    if (console::interrupted()) {
        say(QStringLiteral("Записано, но не проверено чтением"));
        return stopped();
    }

    printer.note(QStringLiteral(" Чтение настроек..."));
    const settings::Reading back = settings::readunit(printer);
    if (!goodread(back))
        return UnitFailed;
    const auto written = settings::keyvalues(after);
    const auto got = settings::keyvalues(back.decoded.fields);
    bool same = true;
    for (int i = 0; i < written.size(); ++i) {
        if (written[i].second == got[i].second)
            continue;
        if (same)
            say(QStringLiteral("Прочитанное не совпадает с записанным:"));
        same = false;
        say(QStringLiteral("  %1: записано %2, прочитано %3")
                .arg(written[i].first)
                .arg(written[i].second)
                .arg(got[i].second));
    }
    if (!same)
        return UnitFailed;
    say(QStringLiteral("Записанное подтверждено чтением"));
    return console::interrupted() ? stopped() : Done;
}

int writeto(int index, const QString& file, const QStringList& sets, bool factory)
{
    // Every key and value is checked before the unit hears anything.
    applied(settings::Fields{}, file, sets);
    if (console::interrupted())
        return stopped();
    if (!begin(index))
        return UnitFailed;
    const int rc = writeover(file, sets, factory);
    finish();
    return rc;
}

int cmdwrite(const Call& call)
{
    const int index = call.port(0);
    const QString file = call.args.value(1);
    const QStringList sets = call.values(Set);
    if (file.isEmpty() && sets.isEmpty())
        call.wrong(QStringLiteral("Нечего записывать: укажите ФАЙЛ или --set КЛЮЧ=ЗНАЧЕНИЕ"));
    return writeto(index, file, sets, false);
}

int cmdfactory(const Call& call)
{
    return writeto(call.port(0), QString(), {}, true);
}

} // namespace

Command entry::read()
{
    Command c(QStringLiteral("read"), QStringLiteral("COMn [ФАЙЛ] [--no-readings]"),
              QStringLiteral("Прочитать настройки блока и его показания в файл настроек (без ФАЙЛА - на "
                             "стандартный вывод)."),
              1, 2, cmdread);
    c.arguments = {portargument(),
                   {QStringLiteral("ФАЙЛ"), QStringLiteral("Файл настроек (INI, UTF-8)."), QStringLiteral("[ФАЙЛ]")}};
    c.options = {QCommandLineOption(NoReadings, QStringLiteral("Не опрашивать показания блока: файл без "
                                                               "раздела [readings]."))};
    return c;
}

Command entry::write()
{
    Command c(QStringLiteral("write"), QStringLiteral("COMn [ФАЙЛ] [--set КЛЮЧ=ЗНАЧЕНИЕ]..."),
              QStringLiteral("Прочитать блок, заменить ключи из ФАЙЛА и --set, записать и проверить чтением."),
              1, 2, cmdwrite);
    c.arguments = {portargument(),
                   {QStringLiteral("ФАЙЛ"), QStringLiteral("Файл настроек; ключи, которых в нём нет, сохраняют значения блока."),
                    QStringLiteral("[ФАЙЛ]")}};
    c.options = {QCommandLineOption(Set,
                                    QStringLiteral("Записать ЗНАЧЕНИЕ в поле КЛЮЧ (ключи файла настроек); можно "
                                                   "повторять, действует после ФАЙЛА."),
                                    QStringLiteral("КЛЮЧ=ЗНАЧЕНИЕ"))};
    return c;
}

Command entry::factory()
{
    Command c(QStringLiteral("factory"), QStringLiteral("COMn"),
              QStringLiteral("Записать в блок значения кнопки \"Заводские настройки\" и проверить чтением."), 1, 1,
              cmdfactory);
    c.arguments = {portargument()};
    return c;
}

} // namespace cli
