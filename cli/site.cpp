// virelan2-cli site: a building from its one file, its units commissioned in turn over a day or
// several, what is done and what is left, and the building's report.
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/conversation.h"
#include "cli/exit.h"
#include "cli/report.h"
#include "cli/streams.h"

#include "link/portnames.h"
#include "settings/commission.h"
#include "settings/site.h"
#include "sound/session.h"

#include <QDir>
#include <QRegularExpression>

#include <memory>

namespace cli {

namespace {

// The building's file as the help of `site` shows it.
const char* const SiteFile = R"(Файл объекта (INI в UTF-8):
  [site]
  title=Корпус Б
  base=base.ini
  ppk1=ppk1.wav
  ppk2=ppk2.wav
  siren=siren.wav
  port=COM3
  [units]
  1=1,1,Щитовая, 1 этаж
  2=2,1,
title - заголовок отчёта; base - файл настроек с общими для всех блоков ключами; ppk1 и ppk2 -
сообщения; siren - звук сирены, только для старой прошивки; siren и port можно не указывать.
Пути - от папки файла объекта. Блок: НОМЕР=АДРЕС,ЗОНА,МЕСТО; адрес и зона от 1 до 255, место -
любой текст, можно пустой.
Запись о блоке N - его файл настроек ОБЪЕКТ-units/unit-N.ini рядом с файлом объекта; по ней
видно, выполнен ли блок и совпадает ли он с планом.)";

// The options' names.
const QString Base = QStringLiteral("base"), Ppk1 = QStringLiteral("ppk1"), Ppk2 = QStringLiteral("ppk2"),
              Siren = QStringLiteral("siren"), Port = QStringLiteral("port"), Title = QStringLiteral("title"),
              Units = QStringLiteral("units"), UnitOption = QStringLiteral("unit");

// The --port option as `new` and `run` declare it, each with its own help text; the overload below
// reads it back from a call.
QCommandLineOption portoption(const QString& description)
{
    return QCommandLineOption(Port, description, QStringLiteral("COMn"));
}

// The port's index from --port as the engineer typed it ("com3" too); -1 when not given.
int portoption(const Call& call)
{
    // An absent --port gives -1, so the caller can fall back on port= from the building's file; a
    // name portindex does not recognise gives a negative index and is reported through call.wrong.
    if (!call.isSet(Port))
        return -1;
    const int index = portindex(call.value(Port));
    if (index < 0)
        call.wrong(QStringLiteral("Порт \"") + call.value(Port) + QStringLiteral("\" не из списка COM1 ... COM40"));
    return index;
}

// ---------------------------------------------------------------------------------------------
// site new

int cmdnew(const Call& call)
{
    // Each of the four required options is checked before anything is parsed, and the message
    // names the missing option, e.g. "--units".
    site::Draft draft;
    for (const QString& option : {Base, Ppk1, Ppk2, Units})
        if (call.value(option).isEmpty())
            call.wrong(QStringLiteral("Не указан параметр --") + option);
    // Only whether --units is a whole number is tested here: "12a" or "" sets number to false,
    // while "300" passes this test.
    bool number = false;
    draft.units = call.value(Units).toInt(&number);
    if (!number)
        call.wrong(QStringLiteral("--units: \"") + call.value(Units)
                   + QStringLiteral("\" - не число; число блоков от 1 до 255"));
    draft.base = call.value(Base);
    draft.ppk1 = call.value(Ppk1);
    draft.ppk2 = call.value(Ppk2);
    draft.siren = call.value(Siren);
    draft.title = call.value(Title);
    // The port is optional for a new building file and is stored only when given, under the name
    // link::comname makes from its index.
    const int port = portoption(call);
    if (port >= 0)
        draft.port = link::comname(port);
    // call.args[0] is the one argument that onsite declares for every subcommand.
    site::create(call.args[0], draft);
    say(QStringLiteral("Файл объекта \"") + QDir::toNativeSeparators(call.args[0])
        + QStringLiteral("\" записан, блоков: %1; впишите в раздел [units] адреса, зоны и места блоков по проекту")
              .arg(draft.units));
    return Done;
}

// ---------------------------------------------------------------------------------------------
// site run

// Which of two exit statuses tells more of a run: a stop, then a unit not done, then one that
// differs from the plan, then success.
int worse(int a, int b)
{
    // Ranks the statuses: Done 0, Differ 1, UnitFailed 2, and any other code, such as the stop
    // statuses from stopped(), 3. For example, worse(Differ, UnitFailed) is UnitFailed and
    // worse(UnitFailed, Differ) is UnitFailed too.
    const auto rank = [](int rc) {
        switch (rc) {
        case Done:
            return 0;
        case Differ:
            return 1;
        case UnitFailed:
            return 2;
        default:
            return 3;
        }
    };
    // On equal rank, a is kept, so worse(Done, Done) returns its first argument.
    return rank(b) > rank(a) ? b : a;
}

// The run as the engineer sees it: the conversation's lines as every command prints them, the
// upload's progress as `upload` and `siren` show it, and on a terminal his answer when the unit
// on the line looks like one already done.
class Commissioning : public site::Commissioner {
public:
    // messageblocks is the total block count of both messages and sizes the upload's progress.
    // terminal_ records whether stderr is a terminal and is passed to each UploadPrinter.
    Commissioning(quint32 messageblocks, bool ask)
        : messages_(messageblocks), ask_(ask), terminal_(console::isterminal(console::Stream::Err))
    {
    }

    void note(const QString& text) override { say(text.trimmed()); }
    void plain(const QString& text) override { say(text.trimmed()); }

    // Every step starts with the file count at zero and no printer; only the Upload step gets one,
    // sized to both messages together, so other steps show no progress.
    void stepstart(site::Step step) override
    {
        files_ = 0;
        progress_.reset();
        if (step == site::Step::Upload)
            progress_ = std::make_unique<UploadPrinter>(messages_, terminal_);
    }

    // files_ counts the files of the current step: the first two share the printer made in
    // stepstart, and the third replaces it with one sized to its own blocks.
    void filestart(quint32 blocks) override
    {
        // The siren, on old firmware, is an upload of its own after the two messages.
        if (++files_ == 3)
            progress_ = std::make_unique<UploadPrinter>(blocks, terminal_);
        if (progress_)
            progress_->filestart(blocks);
    }

    void blockdone(quint32 done, quint32 blocks) override
    {
        if (progress_)
            progress_->blockdone(done, blocks);
    }

    // An empty string means no stop was asked; with no printer (outside the upload), nothing can
    // ask.
    QString stopasked() override { return progress_ ? progress_->stopasked() : QString(); }

    // Nothing stops the unit unless console::interrupted() is set; then stopcause() gives the
    // reason, falling back on the Ctrl+C text when it has none.
    QString stopnow() override
    {
        if (!console::interrupted())
            return {};
        const QString cause = stopcause();
        return cause.isEmpty() ? QStringLiteral("остановлено по Ctrl+C") : cause;
    }

    // Only Enter agrees that the unit on the line is the named one; any other key, or no answer,
    // leaves it unconfigured.
    bool sameunit(const site::Unit& unit, const site::Unit& other) override
    {
        // A script cannot be asked: the unit is left as it is.
        if (!ask_)
            return false;
        say(QStringLiteral("Это всё же блок %1, а не блок %2?").arg(unit.number).arg(other.number));
        say(QStringLiteral("  Enter - да, настроить его как блок %1; Esc или Пробел - нет").arg(unit.number));
        return console::readkey() == console::Key::Enter;
    }

private:
    quint32 messages_;
    bool ask_;
    bool terminal_;
    int files_ = 0;
    std::unique_ptr<UploadPrinter> progress_;
};

// The units to do, in the order of [units]: those named, or those not done yet.
QList<const site::Unit*> chosen(const Call& call, const site::Site& building, const site::Plan& plan)
{
    // Each --unit must match 1 to 999999999 with no leading zero, so the number fits in an int:
    // "07", "0" and "-3" are refused before the lookup. A valid number must also name a unit in
    // [units].
    QList<int> named;
    for (const QString& value : call.values(UnitOption)) {
        static const QRegularExpression number(QStringLiteral("^[1-9][0-9]{0,8}$"));
        if (!number.match(value).hasMatch())
            call.wrong(QStringLiteral("--unit: \"") + value + QStringLiteral("\" - не номер блока"));
        if (!building.unit(value.toInt()))
            call.wrong(QStringLiteral("--unit: блока ") + value + QStringLiteral(" нет в разделе [units] файла объекта"));
        named.append(value.toInt());
    }
    // The units are walked in the building's order, not the command line's, so "--unit 5 --unit 2"
    // does 2 then 5, and a number given twice is still done once. With no --unit, only units whose
    // status is NotDone are taken.
    QList<const site::Unit*> units;
    for (const site::Unit& u : building.units)
        if (named.isEmpty() ? site::status(building, plan, u).state == site::State::NotDone : named.contains(u.number))
            units.append(&u);
    return units;
}

// The block count of a sound file, as sound::examine reports it; it sizes the upload's progress.
quint32 blocksof(const QString& file)
{
    wav::Sound s;
    sound::examine(file, s);
    return s.blocks;
}

// What the engineer answers on the terminal before a unit, or after a unit failed.
enum class Answer { Go, Skip, Stop };

// Enter means go on and Space means skip; Escape, no key (None), or any other value the switch
// does not handle all mean stop.
Answer askfor(const QString& question, const QString& keys)
{
    say(question);
    say(QStringLiteral("  ") + keys);
    switch (console::readkey()) {
    case console::Key::Enter:
        return Answer::Go;
    case console::Key::Space:
        return Answer::Skip;
    case console::Key::Escape:
    case console::Key::None:
        break;
    }
    return Answer::Stop;
}

// The end of a run the engineer stopped, or that a stop request ended: the stop is said, and
// it tells the status unless a stop was asked (Ctrl+C, a signal).
int halted(int rc)
{
    // After a Ctrl+C or a signal, the run's status is the stop's if that ranks higher. After Esc,
    // "Остановлено" is printed and the status of the units already done stands.
    if (console::interrupted())
        return worse(rc, stopped());
    say(QStringLiteral("Остановлено"));
    return rc;
}

int cmdrun(const Call& call)
{
    // Without a terminal, no one can choose units or confirm the one on the line, so --unit is
    // required.
    const bool ask = console::interactive();
    if (!ask && !call.isSet(UnitOption))
        call.wrong(QStringLiteral("Без терминала блоки называются явно: --unit N (можно несколько раз)"));
    // --port takes precedence over port= in the building's file; the file is loaded only after
    // --port has been read.
    int port = portoption(call);
    const site::Site building = site::load(call.args[0]);
    if (port < 0)
        port = portindex(building.port);
    if (port < 0)
        call.wrong(QStringLiteral("Не указан порт: --port COMn или port= в разделе [site] файла объекта"));
    const site::Plan plan = site::plan(building);
    const QList<const site::Unit*> units = chosen(call, building, plan);
    // An empty choice can only come from a run without --unit, because each named number was
    // checked to exist; every unit is then already done.
    if (units.isEmpty()) {
        say(QStringLiteral("Все блоки объекта уже выполнены; повторно блок настраивается с --unit N"));
        return Done;
    }

    // One Commissioning serves the whole run; the messages are examined once here, not for each
    // unit.
    Commissioning with(blocksof(building.ppk1) + blocksof(building.ppk2), ask);
    const QString com = link::comname(port);
    int rc = Done;
    // A stop asked between units ends the run before the next one is offered.
    for (const site::Unit* unit : units) {
        if (console::interrupted())
            return worse(rc, stopped());
        if (ask) {
            // The place is added with a comma only when it is set: "Щитовая" becomes ", Щитовая",
            // and an empty place adds nothing.
            const QString place = unit->place.isEmpty() ? QString() : QStringLiteral(", ") + unit->place;
            const Answer a = askfor(QStringLiteral("Подключите блок %1 (адрес %2, зона %3%4) к %5 и нажмите Enter")
                                        .arg(unit->number).arg(unit->address).arg(unit->zone).arg(place, com),
                                    QStringLiteral("Enter - продолжить, Пробел - пропустить блок, Esc - остановить"));
            if (a == Answer::Stop)
                return halted(rc);
            if (a == Answer::Skip) {
                say(QStringLiteral("Блок %1 пропущен").arg(unit->number));
                continue;
            }
        }
        // Repeats the same unit while the engineer asks to retry. Stopped ends the run; Differs
        // counts as Differ and any other non-failed result as Done. Failed asks on a terminal and
        // otherwise skips without asking.
        for (;;) {
            const site::Result r = site::commission(building, plan, *unit, port, with);
            say(site::outcometext(*unit, r));
            if (r.kind == site::Result::Stopped)
                return worse(rc, stopped());
            if (r.kind != site::Result::Failed) {
                rc = worse(rc, r.kind == site::Result::Differs ? Differ : Done);
                break;
            }
            const Answer a = ask ? askfor(QStringLiteral("Блок %1 не выполнен").arg(unit->number),
                                          QStringLiteral("Enter - попробовать снова, Пробел - пропустить блок, "
                                                         "Esc - остановить"))
                                 : Answer::Skip;
            if (a == Answer::Go)
                continue;
            // A skipped or abandoned failure is recorded before the stop, so halted still reports
            // UnitFailed.
            rc = worse(rc, UnitFailed);
            if (a == Answer::Stop)
                return halted(rc);
            break;
        }
    }
    return rc;
}

// ---------------------------------------------------------------------------------------------
// site status

// A column's text: a tab or a line break inside it would shift the columns after it.
QByteArray column(const QString& text)
{
    // Tabs, CR and LF inside a cell are replaced by spaces; for example, a place "1 этаж\tлево"
    // would otherwise become two columns.
    QString t = text;
    for (QChar& c : t)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    return t.toUtf8();
}

int cmdstatus(const Call& call)
{
    const site::Site building = site::load(call.args[0]);
    const site::Plan plan = site::plan(building);
    // The header has eight columns; every row below keeps exactly eight.
    QByteArray table = QStringLiteral("блок\tадрес\tзона\tместо\tсостояние\tпрочитан\tверсия ПО\tотличия\n").toUtf8();
    bool notdone = false, differs = false, refused = false;
    for (const site::Unit& u : building.units) {
        // The first four cells come from the building's file and are shown even when the unit's
        // record cannot be taken.
        QList<QString> row{QString::number(u.number), QString::number(u.address), QString::number(u.zone), u.place};
        try {
            const site::Status st = site::status(building, plan, u);
            notdone = notdone || st.state == site::State::NotDone;
            differs = differs || st.state == site::State::Differs;
            // An invalid readAt, meaning no read time, leaves the cell empty rather than printing
            // an invalid time; differences are joined with "; ".
            row << site::statename(st.state) << (st.readAt.isValid() ? ini::isotime(st.readAt) : QString())
                << st.firmware << st.differences.join(QStringLiteral("; "));
        } catch (const v2::Error& e) {
            // One record that cannot be taken does not hide the others.
            say(e.message());
            refused = true;
            // Four empty or placeholder cells keep this row at eight columns, like the others.
            row << QStringLiteral("запись не принята") << QString() << QString() << QString();
        }
        QByteArrayList cells;
        for (const QString& cell : row)
            cells.append(column(cell));
        table += cells.join('\t') + '\n';
    }
    // The table is written in one piece only after every record has been tried, and a failed write
    // is an output error.
    if (!out(table))
        throw v2::Error(v2::Kind::Output, QStringLiteral("Не удалось вывести состояние блоков"));
    // Priority: a refused record gives WrongUse, then a unit not done gives NotDone, then a
    // difference gives Differ, otherwise Done. For example, one unit not done and another
    // differing gives NotDone.
    return refused ? WrongUse : notdone ? NotDone : differs ? Differ : Done;
}

// ---------------------------------------------------------------------------------------------
// site report

int cmdreport(const Call& call)
{
    // -o is checked before the building is loaded, so a missing output is reported without reading
    // any file.
    const QString output = outputof(call);
    const site::Site building = site::load(call.args[0]);
    const site::Plan plan = site::plan(building);
    QStringList files;
    bool refused = false;
    // listing fills files with the records to report and calls back for each record it refuses;
    // every refusal is printed before the single error below.
    const QList<site::Entry> listed = site::listing(building, plan, files, [&](const QString& message) {
        say(message);
        refused = true;
    });
    if (refused)
        throw v2::Error(v2::Kind::Input, QStringLiteral("Отчёт не составлен"));
    // The building's title is passed as it is; an empty title leaves the report's default title in
    // place.
    writereport(files, listed, output, building.title);
    return Done;
}

// ---------------------------------------------------------------------------------------------
// The entries

// A command on the building's file, with what its own help says of it below its line.
Command onsite(const QString& name, const QString& synopsis, const QString& summary, int (*run)(const Call&),
               const QString& details)
{
    // Every site subcommand takes exactly one positional argument, the building's file; a
    // subcommand may replace its description, as `new` does.
    Command c(name, synopsis, summary, 1, 1, run);
    c.details = details;
    c.arguments = {{QStringLiteral("ФАЙЛ"), QStringLiteral("Файл объекта (INI в UTF-8, разделы [site] и [units]).")}};
    return c;
}

Command sitenew()
{
    Command c = onsite(
        QStringLiteral("new"), QStringLiteral("ФАЙЛ --base НАСТРОЙКИ.ini --ppk1 PPK1.wav --ppk2 PPK2.wav --units N [параметры]"),
        QStringLiteral("Создать файл объекта для заполнения: блоки 1..N с адресом N и зоной 1."), cmdnew,
        QStringLiteral("Файлы проверяются так же, как при настройке блоков, и записываются путями от папки файла "
                       "объекта.\nСуществующий файл не перезаписывается (код 2)."));
    // For `new`, the argument is a file that does not exist yet, so the generic description is
    // replaced.
    c.arguments = {{QStringLiteral("ФАЙЛ"), QStringLiteral("Новый файл объекта.")}};
    c.options = {
        QCommandLineOption(Base, QStringLiteral("Файл настроек с общими для всех блоков ключами (обязателен)."),
                           QStringLiteral("НАСТРОЙКИ.ini")),
        QCommandLineOption(Ppk1, QStringLiteral("Сообщение ППК1 (обязателен)."), QStringLiteral("PPK1.wav")),
        QCommandLineOption(Ppk2, QStringLiteral("Сообщение ППК2 (обязателен)."), QStringLiteral("PPK2.wav")),
        QCommandLineOption(Units, QStringLiteral("Число блоков, от 1 до 255 (обязателен)."), QStringLiteral("N")),
        QCommandLineOption(Siren, QStringLiteral("Звук сирены, только для старой прошивки."), QStringLiteral("SIREN.wav")),
        portoption(QStringLiteral("Порт, через который подключаются блоки: COM1 ... COM40.")),
        QCommandLineOption(Title, QStringLiteral("Заголовок отчёта (по умолчанию - имя файла объекта)."),
                           QStringLiteral("ТЕКСТ"))};
    return c;
}

Command siterun()
{
    Command c = onsite(
        QStringLiteral("run"), QStringLiteral("ФАЙЛ [--port COMn] [--unit N]..."),
        QStringLiteral("Настроить блоки объекта по очереди: настройки, сообщения, запись о блоке."), cmdrun,
        QStringLiteral(R"(Каждый блок: подключение, чтение, проверка, что на линии не блок, уже выполненный ранее, запись
настроек и проверка чтением, запись сообщений (и сирены на старой прошивке), чтение настроек и
показаний в запись о блоке, завершение связи, сравнение с планом. Запись о блоке N - файл
ОБЪЕКТ-units/unit-N.ini рядом с файлом объекта; она заменяется, только когда все шаги выполнены.
Блоки идут в порядке раздела [units]: названные --unit, иначе все ещё не выполненные.
В терминале перед каждым блоком: Enter - продолжить, Пробел - пропустить блок, Esc - остановить;
после ошибки: Enter - попробовать снова, Пробел - пропустить блок, Esc - остановить.
Без терминала нужен --unit: названные блоки настраиваются без вопросов, а блок, в котором уже
записаны настройки другого выполненного блока, не настраивается.
Код завершения по настроенным блокам: остановка (130, 129, 143), затем 1 (блок не выполнен),
затем 3 (блок отличается от плана), иначе 0.)"));
    c.options = {portoption(QStringLiteral("Порт блоков: COM1 ... COM40 (по умолчанию - port из файла объекта).")),
                 QCommandLineOption(UnitOption, QStringLiteral("Настроить блок с этим номером (можно несколько раз)."),
                                    QStringLiteral("N"))};
    return c;
}

Command sitestatus()
{
    return onsite(
        QStringLiteral("status"), QStringLiteral("ФАЙЛ"),
        QStringLiteral("Состояние блоков объекта по записям о них; блок не нужен."), cmdstatus,
        QStringLiteral(R"(На стандартный вывод - блок в строке, столбцы через табуляцию, первая строка - заголовок: блок
(номер), адрес, зона, место, состояние (не выполнен, выполнен, отличается от плана), прочитан
(время чтения), версия ПО, отличия (от плана).
Код завершения: 0 - все блоки выполнены по плану, 4 - не все блоки выполнены, 3 - все выполнены,
но какой-то отличается от плана, 2 - запись о блоке не принята (её состояние - "запись не принята").)"));
}

Command sitereport()
{
    Command c = onsite(
        QStringLiteral("report"), QStringLiteral("ФАЙЛ -o ОТЧЁТ.pdf"),
        QStringLiteral("Отчёт об объекте в PDF (A4) по записям о блоках; блок не нужен."), cmdreport,
        QStringLiteral(R"(Блоки - в порядке раздела [units]; заголовок - title из файла объекта. На первой странице
перечислены все блоки объекта с их состоянием, невыполненные (записи нет, или в ней нет раздела
[unit]) - как не выполненные. Запись, которую нельзя принять, - отчёт не составляется (код 2).)"));
    c.options = {outputoption()};
    return c;
}

} // namespace

Command entry::site()
{
    // `site` takes no arguments and runs nothing itself; with a null run, the work is done by the
    // subcommands listed below.
    Command c(QStringLiteral("site"), QStringLiteral("new|run|status|report ..."),
              QStringLiteral("Объект: блоки здания по одному файлу - заготовка, настройка по очереди, состояние, отчёт."),
              0, 0, nullptr);
    // The help of `site` shows the format of the building's file, kept as UTF-8 text in SiteFile.
    c.details = QString::fromUtf8(SiteFile);
    c.subcommands = {sitenew(), siterun(), sitestatus(), sitereport()};
    return c;
}

} // namespace cli
