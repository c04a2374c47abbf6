#include "cli/table.h"
#include "cli/conversation.h"
#include "cli/exit.h"
#include "cli/streams.h"

#include "link/channel.h"
#include "link/error.h"

#include <QCoreApplication>
#include <QTranslator>

#include <optional>

namespace cli {

namespace {

// The parser's own words in the language of the rest.
class ParserTexts : public QTranslator {
public:
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (qstrcmp(context, "QCommandLineParser") != 0)
            return {};
        static const char* const texts[][2] = {
            {"Usage: %1", "Использование: %1"},
            {"Options:", "Параметры:"},
            {"Arguments:", "Аргументы:"},
            {"[options]", "[параметры]"},
            {"Unknown option '%1'.", "Неизвестный параметр \"%1\"."},
            {"Unknown options: %1.", "Неизвестные параметры: %1."},
            {"Missing value after '%1'.", "Нет значения после \"%1\"."},
            {"Unexpected value after '%1'.", "Лишнее значение после \"%1\"."},
        };
        for (const auto& t : texts)
            if (qstrcmp(source, t[0]) == 0)
                return QString::fromUtf8(t[1]);
        return {};
    }
};

const char* const ProgramSummary =
    "Блок ВИРЕЛАН2 из командной строки: настройки, звуковые сообщения, показания.";

const char* const ExitCodes =
    "Коды завершения:\n"
    "  0    выполнено\n"
    "  1    ошибка блока: нет ответа, отказ в подключении, контрольная сумма, отказ в записи,\n"
    "       прочитанное не совпадает с записанным, запись звука прервана\n"
    "  2    неверный вызов, или файл отклонён до обмена с блоком; после записи звука с --record:\n"
    "       звук в блоке, но файл записи не записан\n"
    "  3    diff: блок и файл (или два файла) различаются; site: блок отличается от плана\n"
    "  4    site status: не все блоки объекта выполнены\n"
    "  129  остановлено сигналом SIGHUP (закрыт терминал); в Windows: закрыто окно консоли\n"
    "  130  остановлено по Ctrl+C\n"
    "  143  остановлено сигналом SIGTERM; в Windows: выход из системы или её завершение\n"
    "       (начатый обмен доводится до конца; watch так заканчивается с кодом 0)\n";

const QString HelpName = QStringLiteral("help");
const QString VersionName = QStringLiteral("version");

[[noreturn]] void refuse(const QString& text)
{
    throw v2::Error(v2::Kind::Call, text);
}

// The help of the commands to choose from: the program's, which lists the table and the exit
// statuses, or that of a command made of commands.
QString grouphelp(const QString& summary, const std::vector<Command>& entries, const QStringList& path)
{
    QString s = summary + QStringLiteral("\n\nКоманды:\n");
    for (const Command& c : entries)
        s += QStringLiteral("  ") + c.name + (c.synopsis.isEmpty() ? QString() : QLatin1Char(' ') + c.synopsis)
            + QStringLiteral("\n        ") + c.summary + QLatin1Char('\n');
    s += QStringLiteral("\nСправка по команде: virelan2-cli ")
        + (path + QStringList{QStringLiteral("КОМАНДА")}).join(QLatin1Char(' ')) + QStringLiteral(" --help\n");
    if (path.isEmpty())
        s += QLatin1Char('\n') + QString::fromUtf8(ExitCodes);
    return s;
}

// The words that named the command so far, first in the usage line and among the arguments.
void named(QCommandLineParser& parser, const QStringList& path)
{
    parser.clearPositionalArguments();
    for (const QString& word : path)
        parser.addPositionalArgument(word, QString(), word);
}

// --help and --version, answered wherever they stand.  A command's help comes before the
// version; where no command is named yet, the version comes before the help of the commands.
std::optional<int> asked(const QCommandLineParser& parser, bool command)
{
    if ((command || !parser.isSet(VersionName)) && parser.isSet(HelpName)) {
        out(parser.helpText().toUtf8());
        return Done;
    }
    if (parser.isSet(VersionName)) {
        out(QCoreApplication::applicationName().toUtf8() + ' '
            + QCoreApplication::applicationVersion().toUtf8() + '\n');
        return Done;
    }
    return std::nullopt;
}

// Takes the words of the command line a level at a time (the table, then a command made of
// commands) until a command with a function is named, and runs it.  `path` gets the command's
// words as they are known, for the help a refusal points to.
int dispatch(const std::vector<Command>& table, const QStringList& arguments, QStringList& path)
{
    static ParserTexts texts;
    QCoreApplication::installTranslator(&texts);

    QCommandLineParser parser;
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), HelpName}, QStringLiteral("Эта справка.")));
    parser.addOption(QCommandLineOption(VersionName, QStringLiteral("Версия программы.")));

    QString summary = QString::fromUtf8(ProgramSummary);
    // A command's own help: its line, and what more there is to say of it.
    const auto described = [](const Command& c) {
        return c.details.isEmpty() ? c.summary : c.summary + QStringLiteral("\n\n") + c.details;
    };
    const std::vector<Command>* entries = &table;
    const Command* command = nullptr;
    while (!command) {
        parser.setApplicationDescription(grouphelp(summary, *entries, path));
        named(parser, path);
        parser.addPositionalArgument(QStringLiteral("команда"), QStringLiteral("Одна из команд выше."),
                                     QStringLiteral("КОМАНДА ..."));
        // Unknown options are looked at once the command, which may own them, is known.
        parser.parse(arguments);
        const QStringList words = parser.positionalArguments();
        if (words.size() == path.size()) {
            if (const std::optional<int> rc = asked(parser, false))
                return *rc;
            if (!parser.unknownOptionNames().isEmpty())
                refuse(parser.errorText());
            refuse(QStringLiteral("Не указана команда"));
        }
        const QString name = words[path.size()];
        const Command* found = nullptr;
        for (const Command& c : *entries)
            if (c.name == name)
                found = &c;
        if (!found)
            refuse(QStringLiteral("Неизвестная команда \"") + name + QLatin1Char('"'));
        path.append(name);
        if (found->subcommands.empty()) {
            command = found;
        } else {
            summary = described(*found);
            entries = &found->subcommands;
        }
    }

    parser.setApplicationDescription(described(*command));
    named(parser, path);
    for (const Argument& a : command->arguments)
        parser.addPositionalArgument(a.name, a.description, a.syntax);
    parser.addOptions(command->options);
    if (!parser.parse(arguments))
        refuse(parser.errorText());
    if (const std::optional<int> rc = asked(parser, true))
        return *rc;
    const QStringList args = parser.positionalArguments().mid(path.size());
    if (args.size() < command->least || args.size() > command->most)
        refuse(QStringLiteral("Неверное число аргументов; вызов: virelan2-cli %1 %2")
                   .arg(path.join(QLatin1Char(' ')), command->synopsis)
                   .trimmed());
    return command->run(Call(parser, args));
}

} // namespace

Argument portargument()
{
    return {QStringLiteral("COMn"), QStringLiteral("Порт блока: COM1 ... COM40.")};
}

int Call::port(int i) const
{
    const int index = portindex(args[i]);
    if (index < 0)
        wrong(QStringLiteral("Порт \"") + args[i] + QStringLiteral("\" не из списка COM1 ... COM40"));
    return index;
}

void Call::wrong(const QString& text) const
{
    refuse(text);
}

int run(const std::vector<Command>& table, const QStringList& arguments)
{
    QStringList path;
    int rc = Done;
    // The one place where what a command raised becomes what the engineer reads and the status
    // a script sees.
    try {
        rc = dispatch(table, arguments, path);
    } catch (const v2::Error& e) {
        say(e.message());
        if (e.kind() == v2::Kind::Call)
            say(QStringLiteral("Справка: ") + (QStringList{QStringLiteral("virelan2-cli")} + path).join(QLatin1Char(' '))
                + QStringLiteral(" --help"));
        // A conversation the refusal came in still ends as every conversation does.
        finish();
        rc = exitstatus(e.kind());
    }
    // The port and its lock are given back before the process ends, whatever happened.
    link::closeall();
    return rc;
}

} // namespace cli
