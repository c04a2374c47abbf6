#include "settings/fields.h"
#include "settings/strtoint.h"

#include <algorithm>
#include <iterator>

namespace settings {

namespace {

// In the order of Frame.
const char* const FrameTitles[] = {"Табло",
                                   "Установки Табло",
                                   "Оповещения",
                                   "Разрешение контроля",
                                   "Входов управления",
                                   "Реле \"РАБОТА\"",
                                   "Сеть ВИРЕЛАН2",
                                   "Звуковые сообщения"};
static_assert(std::size(FrameTitles) == std::size_t(Frame::Count));

using K = FieldKind;
using F = Frame;

// The one table, in the order of the image.  Columns: key, index, width, kind, min, max, encoding
// rank, frame, caption, factory value, control, member.
const Field Table[] = {
    {"address", 6, 1, K::Edit, 0, 0xFF, 0, F::Network, "Адрес в сети", 1, "Edit5",
     [](Fields& f) -> Ref { return &f.address; }},
    {"zone", 7, 1, K::Edit, 0, 0xFF, 1, F::Network, "Номер зоны оповещения", 1, "Edit6",
     [](Fields& f) -> Ref { return &f.zone; }},
    {"display_lit_in_standby", 8, 1, K::Flag, 0, 1, 19, F::BoardSetup, "Горит в дер. режиме", 0,
     "CheckBox11", [](Fields& f) -> Ref { return &f.boardLit; }},
    {"display_flashes_in_fire", 9, 1, K::Flag, 0, 1, 20, F::BoardSetup, "Мигает при пожаре", 0,
     "CheckBox12", [](Fields& f) -> Ref { return &f.boardFlash; }},
    {"display_current_drift", 10, 2, K::Edit, 0, 0xFFFF, 2, F::Board, "Дрейф тока табло", 30,
     "Edit7", [](Fields& f) -> Ref { return &f.boardDrift; }},
    {"line_signal_drift", 12, 2, K::Edit, 0, 0xFFFF, 3, F::Lines, "Дрейф оповещения", 20, "Edit8",
     [](Fields& f) -> Ref { return &f.lineDrift; }},
    {"signal_leave_time", 14, 2, K::Edit, 0, 0xFFFF, 4, F::Lines, "Время ухода сигнала", 1000,
     "Edit9", [](Fields& f) -> Ref { return &f.signalLeave; }},
    // The two control-input levels cross.  The level at 16-17 stands under the label "Короткое
    // замыкание", yet its hint reads "Уровень сигнала, выше которого\nвходная линия управления
    // -\n- оборвана"; the level at 18-19 stands under "Обрыв", and its hint reads "Уровень
    // сигнала, ниже которого\nвходная линия управления -\n- короткозамкнута".  The labels and
    // the hints are the window's design and stay as they are.  The keys, which settings files on
    // disk carry, and the members are named after what the unit does with each level, as the
    // hints say: above the first the line counts as broken, below the second as short-circuited.
    {"input_level_broken", 16, 2, K::Edit, 0, 0xFFFF, 5, F::Inputs, "Короткое замыкание", 3500,
     "Edit10", [](Fields& f) -> Ref { return &f.inputLevelBroken; }},
    {"input_level_short", 18, 2, K::Edit, 0, 0xFFFF, 6, F::Inputs, "Обрыв", 700, "Edit11",
     [](Fields& f) -> Ref { return &f.inputLevelShort; }},
    {"input_trigger_level", 20, 2, K::Edit, 0, 0xFFFF, 7, F::Inputs, "Сработка", 2900, "Edit12",
     [](Fields& f) -> Ref { return &f.levelTrigger; }},
    {"relay_ppk1", 22, 1, K::Flag, 0, 1, 9, F::Relay, "ППК1", 1, "CheckBox5",
     [](Fields& f) -> Ref { return &f.relay[0]; }},
    {"relay_ppk2", 23, 1, K::Flag, 0, 1, 10, F::Relay, "ППК2", 1, "CheckBox6",
     [](Fields& f) -> Ref { return &f.relay[1]; }},
    {"relay_gochs", 24, 1, K::Flag, 0, 1, 11, F::Relay, "ГОиЧС", 1, "CheckBox7",
     [](Fields& f) -> Ref { return &f.relay[2]; }},
    {"relay_line_input", 25, 1, K::Flag, 0, 1, 12, F::Relay, "Лин. Вход", 1, "CheckBox8",
     [](Fields& f) -> Ref { return &f.relay[3]; }},
    {"relay_console", 26, 1, K::Flag, 0, 1, 13, F::Relay, "Пульт", 1, "CheckBox9",
     [](Fields& f) -> Ref { return &f.relay[4]; }},
    {"relay_siren", 27, 1, K::Flag, 0, 1, 14, F::Relay, "Сирена", 1, "CheckBox10",
     [](Fields& f) -> Ref { return &f.relay[5]; }},
    {"monitor_ppk1", 34, 1, K::Flag, 0, 1, 15, F::Monitoring, "Контроль ППК1", 1, "CheckBox1",
     [](Fields& f) -> Ref { return &f.monitor[0]; }},
    {"monitor_ppk2", 35, 1, K::Flag, 0, 1, 16, F::Monitoring, "Контроль ППК2", 1, "CheckBox2",
     [](Fields& f) -> Ref { return &f.monitor[1]; }},
    {"monitor_gochs", 36, 1, K::Flag, 0, 1, 17, F::Monitoring, "Контроль ГОиЧС", 1, "CheckBox3",
     [](Fields& f) -> Ref { return &f.monitor[2]; }},
    {"monitor_console", 37, 1, K::Flag, 0, 1, 18, F::Monitoring, "Пульт", 1, "CheckBox4",
     [](Fields& f) -> Ref { return &f.monitor[3]; }},
    {"display_flash_speed", 38, 1, K::Bar, 5, 20, 21, F::BoardSetup, "Скорость мигания", 10,
     "TrackBar1", [](Fields& f) -> Ref { return &f.flashSpeed; }},
    {"display_current_leave_time", 39, 1, K::Edit, 0, 0xFF, 24, F::Board, "Время ухода тока", 50,
     "Edit13", [](Fields& f) -> Ref { return &f.currentLeave; }},
    {"line_short_circuit_level", 40, 2, K::Edit, 0, 0xFFFF, 8, F::Lines, "Уровень КЗ", 3100,
     "Edit20", [](Fields& f) -> Ref { return &f.lineShort; }},
    {"monitor_frequency", 42, 1, K::Bar, 0, 100, 22, F::Lines, "Частота контроля", 51,
     "TrackBar2", [](Fields& f) -> Ref { return &f.frequency; }},
    {"volume", 43, 1, K::Bar, 2, 16, 23, F::Sound, "Уровень звука сообщений", 12, "TrackBar3",
     [](Fields& f) -> Ref { return &f.volume; }},
};

} // namespace

QString frametitle(Frame frame)
{
    return QString::fromUtf8(FrameTitles[int(frame)]);
}

FieldTable fieldtable()
{
    return {std::begin(Table), std::end(Table)};
}

const Field* findkey(const QString& key)
{
    for (const Field& f : Table)
        if (key == QLatin1String(f.key))
            return &f;
    return nullptr;
}

const Field* findcontrol(const QString& name)
{
    for (const Field& f : Table)
        if (f.control && name == QLatin1String(f.control))
            return &f;
    return nullptr;
}

int imagevalue(const Field& field, const std::uint8_t* image)
{
    int v = 0;
    for (int i = 0; i < field.width; ++i)
        v = v << 8 | image[field.index + i];
    return v;
}

void putimagevalue(const Field& field, std::uint8_t* image, int value)
{
    auto bits = unsigned(value);
    for (int i = field.width - 1; i >= 0; --i, bits >>= 8)
        image[field.index + i] = std::uint8_t(bits & 0xFFu);
}

void setnumber(const Field& field, Fields& fields, int value)
{
    const Ref ref = field.member(fields);
    switch (field.kind) {
    case FieldKind::Edit:
        *std::get<QString*>(ref) = QString::number(value);
        break;
    case FieldKind::Bar:
        *std::get<int*>(ref) = value;
        break;
    case FieldKind::Flag:
        *std::get<bool*>(ref) = value == 1;
        break;
    }
}

int number(const Field& field, const Fields& fields)
{
    // Only read: the accessor is the same for reading and writing.
    const Ref ref = field.member(const_cast<Fields&>(fields));
    switch (field.kind) {
    case FieldKind::Edit:
        break;
    case FieldKind::Bar:
        return *std::get<int*>(ref);
    case FieldKind::Flag:
        return *std::get<bool*>(ref) ? 1 : 0;
    }
    // The unit cannot hold more than its field does; a number that does not fit is refused
    // rather than cut down to its low bits, which would configure something nobody typed.
    const QString& text = *std::get<QString*>(ref);
    const std::int32_t v = strtointorthrow(text);
    if (v < field.min || v > field.max)
        throw v2::Error(v2::Kind::Input, outofrangetext(text, field.max));
    return v;
}

QString outofrangetext(const QString& text, int max)
{
    return QStringLiteral("'%1' is out of range: the field takes 0 to %2.").arg(text).arg(max);
}

Fields factoryfields()
{
    Fields f;
    for (const Field& k : Table)
        setnumber(k, f, k.factory);
    return f;
}

Fields asshown(Fields fields)
{
    for (const Field& k : Table)
        if (k.kind == FieldKind::Bar) {
            int* position = std::get<int*>(k.member(fields));
            *position = std::clamp(*position, k.min, k.max);
        }
    return fields;
}

} // namespace settings
