// The keys the command line reads from the engineer's terminal, as it understands them: the
// tests run this on a pseudo-terminal, type into it and read its standard output.
//
//   keyprobe interactive   whether the engineer could be asked ("interactive", "not interactive")
//   keyprobe keys          every key read, a line each, up to Esc; a read that brought none
//                          ends it with "none: stopped" or "none: ended" and the stop's status
#include "cli/console.h"

#include <cstring>

namespace {

bool say(const char* line)
{
    return console::write(console::Stream::Out, QByteArrayView(line, qsizetype(std::strlen(line))));
}

} // namespace

int main(int argc, char** argv)
{
    console::setup();
    if (argc > 1 && std::strcmp(argv[1], "interactive") == 0) {
        say(console::interactive() ? "interactive\n" : "not interactive\n");
        return 0;
    }
    for (;;) {
        switch (console::readkey()) {
        case console::Key::Enter:
            say("enter\n");
            break;
        case console::Key::Space:
            say("space\n");
            break;
        case console::Key::Escape:
            say("escape\n");
            return 0;
        case console::Key::None:
            say(console::interrupted() ? "none: stopped\n" : "none: ended\n");
            console::finished(console::stopstatus());
            return console::stopstatus();
        }
    }
}
