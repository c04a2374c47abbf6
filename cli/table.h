#pragma once
// The command line as a table of commands.  Each entry holds all there is to know of one
// command: its name, what the general help says of it, its options and arguments as its own
// help shows them, and the plain function that runs it.  The parser and every help text are
// made from the table; nothing else names a command.
//
// A command made of commands (`site new|run|status|report`) is an entry whose `subcommands`
// are entries in their own right: the word after its name picks one, which is then parsed,
// helped and run as a command of the table is.  `site --help` lists them as the general help
// lists the table, and `site new --help` is the help of `new`.  Declared as
//
//     Command site(QStringLiteral("site"), QStringLiteral("new|run|status|report ..."),
//                  QStringLiteral("<one line for the general help>"), 0, 0, nullptr);
//     site.subcommands = {sitenew(), siterun(), sitestatus(), sitereport()};
//
// each of them an entry as `read` is, and listed in commands() where the help is to show it.
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace cli {

// A positional argument as the command's help shows it.
struct Argument {
    QString name;
    QString description;
    QString syntax = {}; // how the usage line shows it when not as the name: "[ФАЙЛ]", "ФАЙЛ..."
};

// The unit's port, COMn: the first argument of every command that talks to a unit.
Argument portargument();

// What a command's function is given: its arguments after the command's name, and its options
// as the engineer gave them.
class Call {
public:
    Call(const QCommandLineParser& parser, const QStringList& arguments)
        : args(arguments), parser_(parser)
    {
    }

    const QStringList args;

    bool isSet(const QString& option) const { return parser_.isSet(option); }
    QString value(const QString& option) const { return parser_.value(option); }
    QStringList values(const QString& option) const { return parser_.values(option); }

    // The port index of args[i], or a wrong call when it is not one of COM1 ... COM40.
    int port(int i) const;

    // Refuses the call: the text is said with where the command's help is, and the command
    // ends with the status of a wrong call.
    [[noreturn]] void wrong(const QString& text) const;

private:
    const QCommandLineParser& parser_;
};

struct Command {
    Command(const QString& word, const QString& usage, const QString& line, int fewest, int utmost,
            int (*function)(const Call& call))
        : name(word), synopsis(usage), summary(line), least(fewest), most(utmost), run(function)
    {
    }

    QString name;
    QString synopsis; // after the name, as the general help and a wrong count of arguments show it
    QString summary;  // one line: in the general help and atop the command's own help
    QString details = {}; // more of what it does, below the summary in its own help
    int least, most;  // how many positional arguments it takes
    // Runs the command; returns its exit status (cli/exit.h).  A v2::Error it raises is said and
    // turned into the status its kind means, in one place, by run() below.
    int (*run)(const Call& call);
    QList<Argument> arguments = {};
    QList<QCommandLineOption> options = {};
    // A command made of commands: its run is null, and the options and arguments are those of
    // its sub-commands, each an entry of its own.
    std::vector<Command> subcommands = {};
};

// Runs the command line (the program's name first) against the table and returns its exit
// status.  The console must have been set up (console::setup) and a QCoreApplication must exist.
int run(const std::vector<Command>& table, const QStringList& arguments);

} // namespace cli
