/*
 * Converts between Windows-1251 bytes and UTF-16 through tables built once, on first use. There is
 * a 256-entry forward table and two 65536-entry reverse tables: one gives the byte for a
 * character, the other says whether that character has a byte at all. decode() and encode() map
 * exactly one byte to one char16_t, so the output is always as long as the input. It also answers
 * fixed platform questions: the encoding is single-byte, whether history is kept in a file, and
 * which line break to use.
 */
#include "ui/codepage.h"

#include <cstring>

namespace codepage {

namespace {

// Windows-1251 above 0x7F, as Windows and ICU map it (0x98, unassigned, to U+0098).  Kept here
// rather than asked of the system: Qt on Windows has no converter for a code page other than
// the system's own.
constexpr char16_t High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, // F8
};

// The tables hold about 192 KB, so they live in one function-local static rather than on the
// stack.
struct Tables {
    char16_t to[256];
    unsigned char from[65536];
    bool has[65536];
    Tables()
    {
        // Characters with no byte encode as '?'. has stays false for them, so tobyte() can tell
        // them apart from a real '?'.
        std::memset(from, '?', sizeof from);
        std::memset(has, 0, sizeof has);
        for (int b = 0; b < 256; ++b) {
            to[b] = b < 0x80 ? char16_t(b) : High[b - 0x80];
            // The reverse entries are filled from the forward entry just computed.
            from[to[b]] = static_cast<unsigned char>(b);
            has[to[b]] = true;
        }
    }
};

const Tables& tables()
{
    // C++ initialises a function-local static once, even when the first calls come from several
    // threads.
    static const Tables t;
    return t;
}

} // namespace

bool singlebyte()
{
    return true;
}

bool historyinfile()
{
#ifdef Q_OS_WIN
    return false;
#else
    return true;
#endif
}

char16_t tochar(unsigned char b)
{
    return tables().to[b];
}

void tochars(const unsigned char* b, qsizetype n, char16_t* out)
{
    const char16_t* to = tables().to;
    for (qsizetype k = 0; k < n; ++k)
        out[k] = to[b[k]];
}

// For example, u'?' gives 0x3F and true, while a character outside the table gives '?' and false;
// callers that ignore the result silently get '?'.
bool tobyte(char16_t c, unsigned char* b)
{
    const Tables& t = tables();
    *b = t.from[c];
    return t.has[c];
}

// The QString is sized up front and filled in place, one char16_t per byte; an empty view gives an
// empty string.
QString decode(QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    tochars(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
            reinterpret_cast<char16_t*>(out.data()));
    return out;
}

QByteArray encode(QStringView text)
{
    const Tables& t = tables();
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype k = 0; k < text.size(); ++k)
        out[k] = char(t.from[text[k].unicode()]);
    return out;
}

QStringView linebreak()
{
#ifdef Q_OS_WIN
    return u"\r\n";
#else
    return u"\n";
#endif
}

} // namespace codepage
