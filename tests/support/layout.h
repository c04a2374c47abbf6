#pragma once
// The settings image as designed, written down here on its own rather than taken from the
// program, so that the tests and the soak run check the program against an independent account:
// where each written field lies, how wide it is, what kind of control shows it, what range it
// takes, the window's frame around it, the checksum's span, the order in which the unit encodes
// the fields and the order of the window's frames.
#include <array>
#include <cstdint>
#include <cstring>

namespace layout {

enum class Kind { Edit, Bar, Flag };

struct Field {
    const char* key;     // the settings file's key
    int index;           // first byte in the image
    int width;           // 1, or 2 with the high byte first
    Kind kind;
    int min, max;        // what a file may give it: an edit's whole width, a bar's range, 0 or 1
    const char* control; // the control's design name
    const char* frame;   // the title of the window's frame around the control
};

constexpr const char* Board = "Табло";
constexpr const char* Lines = "Оповещения";
constexpr const char* Inputs = "Входов управления";
constexpr const char* Network = "Сеть ВИРЕЛАН2";
constexpr const char* BoardSetup = "Установки Табло";
constexpr const char* Monitoring = "Разрешение контроля";
constexpr const char* Relay = "Реле \"РАБОТА\"";
constexpr const char* Sound = "Звуковые сообщения";

// Every field the tool writes, in the order of the image.
constexpr Field Written[] = {
    {"address", 6, 1, Kind::Edit, 0, 255, "Edit5", Network},
    {"zone", 7, 1, Kind::Edit, 0, 255, "Edit6", Network},
    {"display_lit_in_standby", 8, 1, Kind::Flag, 0, 1, "CheckBox11", BoardSetup},
    {"display_flashes_in_fire", 9, 1, Kind::Flag, 0, 1, "CheckBox12", BoardSetup},
    {"display_current_drift", 10, 2, Kind::Edit, 0, 65535, "Edit7", Board},
    {"line_signal_drift", 12, 2, Kind::Edit, 0, 65535, "Edit8", Lines},
    {"signal_leave_time", 14, 2, Kind::Edit, 0, 65535, "Edit9", Lines},
    {"input_level_broken", 16, 2, Kind::Edit, 0, 65535, "Edit10", Inputs},
    {"input_level_short", 18, 2, Kind::Edit, 0, 65535, "Edit11", Inputs},
    {"input_trigger_level", 20, 2, Kind::Edit, 0, 65535, "Edit12", Inputs},
    {"relay_ppk1", 22, 1, Kind::Flag, 0, 1, "CheckBox5", Relay},
    {"relay_ppk2", 23, 1, Kind::Flag, 0, 1, "CheckBox6", Relay},
    {"relay_gochs", 24, 1, Kind::Flag, 0, 1, "CheckBox7", Relay},
    {"relay_line_input", 25, 1, Kind::Flag, 0, 1, "CheckBox8", Relay},
    {"relay_console", 26, 1, Kind::Flag, 0, 1, "CheckBox9", Relay},
    {"relay_siren", 27, 1, Kind::Flag, 0, 1, "CheckBox10", Relay},
    {"monitor_ppk1", 34, 1, Kind::Flag, 0, 1, "CheckBox1", Monitoring},
    {"monitor_ppk2", 35, 1, Kind::Flag, 0, 1, "CheckBox2", Monitoring},
    {"monitor_gochs", 36, 1, Kind::Flag, 0, 1, "CheckBox3", Monitoring},
    {"monitor_console", 37, 1, Kind::Flag, 0, 1, "CheckBox4", Monitoring},
    {"display_flash_speed", 38, 1, Kind::Bar, 5, 20, "TrackBar1", BoardSetup},
    {"display_current_leave_time", 39, 1, Kind::Edit, 0, 255, "Edit13", Board},
    {"line_short_circuit_level", 40, 2, Kind::Edit, 0, 65535, "Edit20", Lines},
    {"monitor_frequency", 42, 1, Kind::Bar, 0, 100, "TrackBar2", Lines},
    {"volume", 43, 1, Kind::Bar, 2, 16, "TrackBar3", Sound},
};

// The checksum: the 8-bit sum of indices SumFirst..SumLast, kept at SumIndex.
constexpr int SumFirst = 0, SumLast = 50, SumIndex = 51;

// The unit's encoding order: the first field in it whose text is no number is the one the
// error box names.
constexpr const char* EncodeOrder[] = {
    "Edit5",     "Edit6",     "Edit7",     "Edit8",      "Edit9",      "Edit10",    "Edit11",
    "Edit12",    "Edit20",    "CheckBox5", "CheckBox6",  "CheckBox7",  "CheckBox8", "CheckBox9",
    "CheckBox10", "CheckBox1", "CheckBox2", "CheckBox3", "CheckBox4", "CheckBox11", "CheckBox12",
    "TrackBar1", "TrackBar2", "TrackBar3", "Edit13"};

// The window's frames that hold settings, in the order the eye meets them (by columns, left to
// right), which is the report's order, each with the design name of its bevel.
struct Frame {
    const char* title;
    const char* bevel;
};
constexpr Frame Frames[] = {{Board, "Bevel3"},      {BoardSetup, "Bevel7"}, {Lines, "Bevel4"},
                            {Monitoring, "Bevel9"}, {Inputs, "Bevel5"},     {Relay, "Bevel10"},
                            {Network, "Bevel6"},    {Sound, "Bevel11"}};

// The row of a key; null when the tool writes no such field.
inline const Field* field(const char* key)
{
    for (const Field& f : Written)
        if (std::strcmp(f.key, key) == 0)
            return &f;
    return nullptr;
}

// Whether a written field covers index i.
constexpr bool written(int i)
{
    for (const Field& f : Written)
        if (i >= f.index && i < f.index + f.width)
            return true;
    return false;
}

// The field's number as image holds it, and the number put into image.
template <typename Image>
int valueat(const Image& image, const Field& f)
{
    return f.width == 1 ? int(image[f.index]) : int(image[f.index]) << 8 | int(image[f.index + 1]);
}

template <typename Image>
void put(Image& image, const Field& f, int value)
{
    if (f.width == 2)
        image[f.index] = std::uint8_t(value >> 8);
    image[f.index + f.width - 1] = std::uint8_t(value);
}

} // namespace layout
