#pragma once
// The settings fields, described once.  Every field the tool writes into the unit's settings
// image is one row of one table, in the order of the image: where it lies, what kind of value
// it is, the range a file or the command line may give it, its place in the unit's encoding
// order, the window's frame and caption it stands under, its factory value, the control that
// shows it and where Fields holds it.  The image codec, the settings files and their
// comparison, the report and the window's binding all take what they need from here, so a new
// field is one new row (and its member in Fields).
//
// No widgets here: the window finds a row's control by the control's design name.
#include <QString>

#include <cstdint>
#include <variant>

namespace settings {

// What the operator can change: the texts of the number fields as typed, the flags and the
// bar positions.  Which row of the table each member belongs to is said by the table alone.
struct Fields {
    QString address;
    QString zone;
    QString boardDrift;
    QString lineDrift;
    QString signalLeave;
    QString inputLevelBroken; // the rows of these two say why their names and labels cross
    QString inputLevelShort;
    QString levelTrigger;
    QString currentLeave;
    QString lineShort;
    bool relay[6] = {};
    bool monitor[4] = {};
    bool boardLit = false;
    bool boardFlash = false;
    int flashSpeed = 0;
    int frequency = 0;
    int volume = 0;
};

// How a field's value is held, read and written.
enum class FieldKind {
    Edit, // a number typed as text: converted as the window converts it, refused outside its range
    Bar,  // a bar's position: held within the bar's range, as the bar shows it; sent as its byte
    Flag, // a check box: on goes as 1, off as 0; any byte but 1 reads as off
};

// The window's frames that hold settings, in the order the eye meets them: by columns, left to
// right.  The report lists the settings in this order.
enum class Frame { Board, BoardSetup, Lines, Monitoring, Inputs, Relay, Network, Sound, Count };

// The frame's title as the window shows it.
QString frametitle(Frame frame);

// Where a field's value lives in Fields: an Edit's text, a Bar's position or a Flag.
using Ref = std::variant<QString*, int*, bool*>;

struct Field {
    const char* key;     // the settings file's key; files on disk carry it, so it never changes
    int index;           // the field's first byte in the image
    int width;           // 1, or 2 big-endian (high byte first)
    FieldKind kind;
    int min, max;        // what a file or the command line may give it; a Bar's range
    int rank;            // place in the unit's encoding order: the first refused in it is named
    Frame frame;         // where the window and the report show it
    const char* caption; // the control's own caption or the label above it (UTF-8)
    int factory;         // the value "Заводские настройки" gives it
    const char* control; // the control's design name; null for a field without one
    Ref (*member)(Fields&);
};

// The table's rows, in the order of the image.
struct FieldTable {
    const Field* first;
    const Field* last;
    const Field* begin() const { return first; }
    const Field* end() const { return last; }
    int size() const { return int(last - first); }
    const Field& operator[](int i) const { return first[i]; }
};
FieldTable fieldtable();

// The row of a settings file's key, or of a control by its design name; null when none.
const Field* findkey(const QString& key);
const Field* findcontrol(const QString& name);

// The field's number as the image holds it, and the number put into the image (its low bits).
int imagevalue(const Field& field, const std::uint8_t* image);
void putimagevalue(const Field& field, std::uint8_t* image, int value);

// Puts a number as the image, a file or the factory gives it into the field's place in fields:
// an Edit takes its decimal text, a Bar the position, a Flag is on for 1 and off for anything
// else.  No range is checked here.
void setnumber(const Field& field, Fields& fields, int value);

// The number the field's place in fields holds, as the image takes it: an Edit's text converted
// as the window converts it and within min..max, a Bar's position as it stands, a Flag's 1 or 0.
// Raises v2::Error for an Edit whose text is no number or lies outside its range.
int number(const Field& field, const Fields& fields);

// "'<text>' is out of range: the field takes 0 to <max>."
QString outofrangetext(const QString& text, int max);

// The values "Заводские настройки" puts into the window, and the command line's factory: address
// 1, zone 1, levels 30, 20, 1000, 3500, 700, 2900, 50 and 3100, every relay and monitoring flag
// on, both display flags off, bars 10, 51 and 12.
Fields factoryfields();

// The fields as the window's bars would show them: a bar holds only positions of its range and
// stands at the nearest end of it.
Fields asshown(Fields fields);

} // namespace settings
