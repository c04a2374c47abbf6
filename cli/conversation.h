#pragma once
// The opening and the end of a conversation with the unit, the same for every command, and the
// settings read that read, write and diff start from.  What goes wrong with the unit is said as
// it happens, in the window's words; the callers decide on the exit status.  No widgets here.
#include "settings/session.h"

#include <QString>

#include <functional>
#include <optional>

namespace cli {

// "COMn" with n from 1 to 40, as the window's port list names them: its index; -1 for anything
// else.
int portindex(const QString& text);

// Opens the conversation ("Z", "U" and its "W"); false when the unit did not accept (said why).
bool begin(int index);

// "Z" at the end, while the conversation stands (a stopped upload has broken it off).
void finish();

// A settings read the work can go on from; a failure has been said.
bool goodread(const settings::Reading& r);

// Says what stopped the command and gives the exit status that tells it.
int stopped();

// The unit's settings, read in a conversation of their own.  `during` runs after a good read
// while the conversation still stands, unless Ctrl+C came first.  Nothing, with the exit status
// in *rc and the reason said, when the read cannot be worked from.
std::optional<settings::Reading> readsettings(int index, int* rc,
                                              const std::function<void()>& during = {});

} // namespace cli
