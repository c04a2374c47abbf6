#pragma once
// The one way the widget-free parts say that something cannot be done: an Error raised with the
// message for the engineer (in the window's language, naming the file, the key or the value)
// and the kind of failure, which decides what a front end does with it.  It lives at the bottom
// floor, with the line, so that every part above can raise and catch it.
//
// The window shows message() in its designed error box whatever the kind; the command line
// turns the kind into its exit status in one table.  Nothing has been applied or sent when an
// Error leaves a function, unless that function says otherwise.
//
// What a conversation with the unit comes to (sound::Outcome, settings::Written, ...) is its
// result, told by the function's return value, not an Error: a unit that does not answer or says
// no is a case the caller handles, not something that could not be done.
#include <QString>

#include <stdexcept>

namespace v2 {

enum class Kind {
    Input,  // what the engineer gave: a file, a typed value, a call; refused before anything is sent
    Unit,   // what the unit gave: a value of its image that cannot be converted, a reply refused
    Output, // what was to be written once the unit's part was done: standard output, the record
            // of an upload; the unit has what it was given
    Call,   // a command line that cannot be taken (its command, options or arguments); a front
            // end that takes one says with it where its help is
};

class Error : public std::runtime_error {
public:
    Error(Kind kind, const QString& message)
        : std::runtime_error(message.toStdString()), kind_(kind)
    {
    }
    Kind kind() const { return kind_; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    Kind kind_;
};

// Runs `f`; an Error it raises goes on as one of `kind`.  For the places where the same
// conversion means another thing: a value that cannot be written is the engineer's when he typed
// it and the unit's when it came in the unit's image.
template <typename F>
auto as(Kind kind, F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (const Error& e) {
        if (e.kind() == kind)
            throw;
        throw Error(kind, e.message());
    }
}

} // namespace v2
