#include "settings/commission.h"
#include "diagnostics/telemetry.h"
#include "link/channel.h"
#include "link/portnames.h"
#include "link/session.h"
#include "sound/record.h"
#include "sound/session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace site {

namespace {

// A record that could not be written would lose a unit done at the cost of a whole conversation:
// the folder and the file are tried before the unit hears anything.
void checkrecord(const QString& file)
{
    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder))
        throw v2::Error(v2::Kind::Input, ini::aboutfile(folder, QStringLiteral(" не удалось создать: папка записей о блоках.")));
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        throw v2::Error(v2::Kind::Input, ini::aboutfile(file, settings::fileproblem(file, true)));
    f.cancelWriting();
    if (QFileInfo(file).isFile())
        settings::filebytes(file); // an earlier record's [sounds] is carried over
}

// The unit's settings: the building's base keys over what the unit holds, then its own address
// and zone.
settings::Fields planned(const Site& building, const Unit& unit, const settings::Fields& held)
{
    settings::Fields f = settings::loadfile(building.base, settings::asshown(held));
    f = settings::setkey(f, QStringLiteral("address=%1").arg(unit.address));
    return settings::setkey(f, QStringLiteral("zone=%1").arg(unit.zone));
}

// One poll of the readings for the record; none, said, when the reply was short.
std::optional<settings::Readings> takereadings(Commissioner& with)
{
    int got = 0;
    const std::optional<settings::Readings> r = settings::pollreadings(&got);
    if (!r)
        with.note(QStringLiteral(" Показания не сняты: ответ на опрос %1 байт из %2").arg(got).arg(telemetry::ReplySize));
    return r;
}

QString readfailure(const settings::Reading& r)
{
    return !r.complete() ? QStringLiteral("нет ответа от блока (получено %1 байт из %2)").arg(r.got).arg(settings::ImageSize)
                         : QStringLiteral("контрольная сумма не совпадает");
}

QString uploadfailure(sound::Outcome o)
{
    switch (o) {
    case sound::Outcome::Silent:
        return QStringLiteral("блок перестал отвечать");
    case sound::Outcome::LineLost:
        return QStringLiteral("связь с блоком потеряна");
    case sound::Outcome::FileError:
        return QStringLiteral("ошибка чтения звукового файла");
    case sound::Outcome::Stopped:
    case sound::Outcome::Done:
        break;
    }
    return {};
}

// The unit's own sounds: openwav opens each on its handle, as an upload from the window does.
sound::Opened openfor(sound::Which which, const QString& file, wav::Sound& s, QList<sound::Uploaded>& record)
{
    const sound::Opened o = sound::openwav(which, file, s);
    if (o == sound::Opened::Ok) {
        sound::Uploaded u;
        u.which = which;
        u.sound = s;
        sound::fingerprint(file, u);
        record.append(u);
    }
    return o;
}

class Run {
public:
    Run(const Site& s, const Plan& p, const Unit& u, Commissioner& c) : site(s), plan(p), unit(u), with(c) {}

    Result go(int port);

private:
    const Site& site;
    const Plan& plan;
    const Unit& unit;
    Commissioner& with;
    Result result;

    // A step begins, unless a stop was asked since the last exchange.
    bool begin(Step step)
    {
        result.step = step;
        const QString stop = with.stopnow();
        if (!stop.isEmpty()) {
            result.kind = Result::Stopped;
            result.why = stop;
            end();
            return false;
        }
        with.note(QStringLiteral(" Шаг: ") + stepname(step));
        with.stepstart(step);
        return true;
    }

    Result failed(const QString& why)
    {
        result.kind = Result::Failed;
        result.why = why;
        end();
        return result;
    }

    void end()
    {
        if (link::connected())
            hangup();
    }

    // "Z" ends the conversation: nothing more may be said to the unit without a new connect
    // (the next unit is plugged in meanwhile), so the tool no longer counts as connected and
    // lets the port go.
    void hangup()
    {
        link::endunit(with);
        link::area[link::Connected] = 0;
        link::closeport();
    }

    const Unit* twin(const settings::Reading& r);
    bool upload(QList<sound::Uploaded>& record);
    void writerecord(const settings::Reading& r, const std::optional<settings::Readings>& readings,
                     QList<sound::Uploaded> uploaded, const QDateTime& at);
};

// The unit done before whose record holds exactly what the unit on the line holds.  The factory
// address and zone prove nothing: every new unit has them.
const Unit* Run::twin(const settings::Reading& r)
{
    const auto held = settings::keyvalues(r.decoded.fields);
    if (settings::valueof(held, QStringLiteral("address")) == 1 && settings::valueof(held, QStringLiteral("zone")) == 1)
        return nullptr;
    for (const Unit& other : site.units) {
        if (other.number == unit.number)
            continue;
        try {
            const Status st = status(site, plan, other);
            if (st.fields && settings::keyvalues(*st.fields) == held)
                return &other;
        } catch (const v2::Error&) {
            // A record that cannot be taken cannot be this unit's either.
        }
    }
    return nullptr;
}

bool Run::upload(QList<sound::Uploaded>& record)
{
    wav::Sound first, second;
    const auto refused = [&](sound::Which which, sound::Opened o, const wav::Sound& s) {
        failed(o == sound::Opened::Missing ? sound::missingtext(which).trimmed() : sound::refusaltext(which, s).trimmed());
        return false;
    };
    if (const auto o = openfor(sound::Which::Ppk1, site.ppk1, first, record); o != sound::Opened::Ok)
        return refused(sound::Which::Ppk1, o, first);
    if (const auto o = openfor(sound::Which::Ppk2, site.ppk2, second, record); o != sound::Opened::Ok)
        return refused(sound::Which::Ppk2, o, second);
    sound::Outcome o = sound::uploadmessages(first, second, with);
    if (o == sound::Outcome::Done && result.reading && !result.reading->decoded.newFirmware) {
        if (site.siren.isEmpty()) {
            with.note(QStringLiteral(" Звук сирены не записан: в файле объекта он не указан"));
        } else {
            wav::Sound siren;
            if (const auto so = openfor(sound::Which::Siren, site.siren, siren, record); so != sound::Opened::Ok)
                return refused(sound::Which::Siren, so, siren);
            o = sound::uploadsiren(siren, with);
        }
    }
    if (o == sound::Outcome::Done)
        return true;
    // Stopped halfway, the unit may take whatever it hears next as sound: no "Z" goes to it.
    result.broken = !link::connected();
    if (o == sound::Outcome::Stopped) {
        result.kind = Result::Stopped;
        result.why = QStringLiteral("запись звука прервана");
        return false;
    }
    failed(uploadfailure(o));
    return false;
}

void Run::writerecord(const settings::Reading& r, const std::optional<settings::Readings>& readings,
                      QList<sound::Uploaded> uploaded, const QDateTime& at)
{
    const QString file = site.unitfile(unit.number);
    QByteArray text = settings::filetext(r.decoded.fields, settings::unitinfo(r), readings);
    // A sound this conversation did not send (a siren from an earlier visit) stays recorded.
    if (QFileInfo(file).isFile()) {
        const QByteArray earlier = ini::Text(settings::filebytes(file)).kept("sounds");
        if (!earlier.isEmpty())
            text += '\n' + earlier;
    }
    for (sound::Uploaded& u : uploaded)
        u.at = at;
    text = sound::withsounds(text, uploaded);
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        throw v2::Error(v2::Kind::Output, ini::aboutfile(file, settings::fileproblem(file, true)));
}

Result Run::go(int port)
{
    checkrecord(site.unitfile(unit.number));
    with.note(QStringLiteral(" ") + unitname(unit) + QStringLiteral(": настройка через ") + link::comname(port));

    if (!begin(Step::Connect))
        return result;
    const link::Connection c = link::connectunit(port, with);
    if (!c.accepted())
        return failed(c.opened == link::Opened::NoPort   ? QStringLiteral("порт не найден")
                      : c.opened == link::Opened::Failed ? QStringLiteral("порт не открывается")
                      : !c.answered                      ? QStringLiteral("нет ответа от блока")
                                                         : QStringLiteral("блок не принял подключение"));

    if (!begin(Step::Read))
        return result;
    const settings::Reading first = settings::readunit(with);
    if (!first.complete() || !first.sumok)
        return failed(readfailure(first));
    result.reading = first;

    if (!begin(Step::Twin))
        return result;
    if (const Unit* other = v2::as(v2::Kind::Unit, [&] { return twin(first); })) {
        with.note(QStringLiteral(" В блоке на линии настройки блока %1 (адрес %2, зона %3), уже выполненного")
                      .arg(other->number).arg(other->address).arg(other->zone));
        if (!with.sameunit(unit, *other))
            return failed(QStringLiteral("на линии, похоже, блок %1, уже выполненный; ничего не записано").arg(other->number));
    }

    if (!begin(Step::Write))
        return result;
    const settings::Fields fields = planned(site, unit, first.decoded.fields);
    if (settings::writeunit(fields, with) != settings::Written::Done)
        return failed(QStringLiteral("блок не принял настройки"));

    if (!begin(Step::Check))
        return result;
    const settings::Reading back = settings::readunit(with);
    if (!back.complete() || !back.sumok)
        return failed(readfailure(back));
    result.reading = back;
    const auto written = settings::keyvalues(fields);
    const auto got = v2::as(v2::Kind::Unit, [&] { return settings::keyvalues(back.decoded.fields); });
    for (int i = 0; i < written.size(); ++i)
        if (written[i].second != got[i].second)
            with.note(QStringLiteral(" Прочитанное не совпадает с записанным: %1: записано %2, прочитано %3")
                          .arg(written[i].first).arg(written[i].second).arg(got[i].second));

    if (!begin(Step::Upload))
        return result;
    QList<sound::Uploaded> uploaded;
    if (!upload(uploaded))
        return result;
    const QDateTime at = QDateTime::currentDateTime();

    if (!begin(Step::Reread))
        return result;
    // After an upload the unit takes a while before it answers a read, as after "Запись".
    settings::pause();
    const settings::Reading last = settings::readunit(with);
    if (!last.complete() || !last.sumok)
        return failed(readfailure(last));
    result.reading = last;
    const std::optional<settings::Readings> readings = takereadings(with);

    // The end is no step of its own to stop before: the conversation ends here either way.
    result.step = Step::End;
    with.note(QStringLiteral(" Шаг: ") + stepname(Step::End));
    with.stepstart(Step::End);
    hangup();

    result.step = Step::Record;
    with.stepstart(Step::Record);
    try {
        writerecord(last, readings, uploaded, at);
    } catch (const v2::Error& e) {
        // Everything is in the unit; only its record is missing, and the unit is done again.
        result.kind = Result::Failed;
        result.why = e.message();
        return result;
    }
    const Status st = status(site, plan, unit);
    result.differences = st.differences;
    result.kind = st.state == State::Done ? Result::Done : Result::Differs;
    return result;
}

} // namespace

QString stepname(Step step)
{
    switch (step) {
    case Step::Connect:
        return QStringLiteral("подключение");
    case Step::Read:
        return QStringLiteral("чтение настроек");
    case Step::Twin:
        return QStringLiteral("проверка, что блок не выполнен ранее");
    case Step::Write:
        return QStringLiteral("запись настроек");
    case Step::Check:
        return QStringLiteral("проверка записанного чтением");
    case Step::Upload:
        return QStringLiteral("запись звука");
    case Step::Reread:
        return QStringLiteral("чтение настроек и показаний в запись о блоке");
    case Step::End:
        return QStringLiteral("завершение связи");
    case Step::Record:
        return QStringLiteral("запись о блоке и сравнение с планом");
    }
    return {};
}

QString unitname(const Unit& unit)
{
    QString s = QStringLiteral("Блок %1 (адрес %2, зона %3").arg(unit.number).arg(unit.address).arg(unit.zone);
    if (!unit.place.isEmpty())
        s += QStringLiteral(", ") + unit.place;
    return s + QLatin1Char(')');
}

QString outcometext(const Unit& unit, const Result& result)
{
    const QString who = QStringLiteral("Блок %1").arg(unit.number);
    switch (result.kind) {
    case Result::Done:
        return who + QStringLiteral(": выполнен");
    case Result::Differs:
        return who + QStringLiteral(": выполнен, но отличается от плана: ") + result.differences.join(QStringLiteral("; "));
    case Result::Failed:
        return who + QStringLiteral(": не выполнен, шаг \"") + stepname(result.step) + QStringLiteral("\": ") + result.why;
    case Result::Stopped:
        return who + QStringLiteral(": остановлен на шаге \"") + stepname(result.step) + QStringLiteral("\": ") + result.why;
    }
    return {};
}

Result commission(const Site& building, const Plan& plan, const Unit& unit, int port, Commissioner& with)
{
    return Run(building, plan, unit, with).go(port);
}

} // namespace site
