// The table of commands as a frame of its own: a table made here, with a command made of
// commands, is parsed, helped, run and refused as virelan2-cli's table is.  The test runs
// itself as the child, the way a shell runs the program, so that the streams and the exit
// status are the real ones.
#include "cli/console.h"
#include "cli/exit.h"
#include "cli/streams.h"
#include "cli/table.h"
#include "link/error.h"
#include "tests/support/child.h"

#include <QtTest>

namespace {

const char* const ChildVariable = "V2_TABLE_CHILD";

// Handler for "one": it prints "one", the arguments joined by spaces, and " loud" when --loud was
// given. For the arguments x --loud it prints "one x loud\n", which the "a command" row looks for.
int one(const cli::Call& call)
{
    cli::out("one " + call.args.join(QLatin1Char(' ')).toUtf8() + (call.isSet(QStringLiteral("loud")) ? " loud" : "")
             + '\n');
    // cli::Done comes back to the parent as exit status 0, the status the "a command" row expects.
    return cli::Done;
}

// Handler for "site new": it prints "new", the arguments, " / " and the --title value. Returning
// cli::Differ shows that a handler's own return value becomes the status: the "a sub-command" row
// expects 3.
int made(const cli::Call& call)
{
    cli::out("new " + call.args.join(QLatin1Char(' ')).toUtf8() + " / " + call.value(QStringLiteral("title")).toUtf8()
             + '\n');
    return cli::Differ;
}

// Throws instead of returning, so cli::run must turn the v2::Error into a status and a message.
// The row expects status 1, nothing on standard output, and only the message and a newline on
// standard error.
int silent(const cli::Call&)
{
    throw v2::Error(v2::Kind::Unit, QStringLiteral("Блок молчит"));
}

// Builds a two-entry table: a leaf command with one argument and one option, and a group with no
// handler of its own whose work lies in its two subcommands.
std::vector<cli::Command> table()
{
    // "one" and "new" both pass 1, 1 where the group passes 0, 0; "site new" with no argument is
    // refused with status 2 and the usage text.
    cli::Command first(QStringLiteral("one"), QStringLiteral("ЧТО [--loud]"), QStringLiteral("Первая."), 1, 1, one);
    first.arguments = {{QStringLiteral("ЧТО"), QStringLiteral("Что угодно.")}};
    first.options = {QCommandLineOption(QStringLiteral("loud"), QStringLiteral("Громко."))};

    cli::Command build(QStringLiteral("new"), QStringLiteral("ИМЯ [--title ТЕКСТ]"), QStringLiteral("Новое здание."), 1,
                       1, made);
    build.arguments = {{QStringLiteral("ИМЯ"), QStringLiteral("Имя здания.")}};
    build.options = {QCommandLineOption(QStringLiteral("title"), QStringLiteral("Заголовок."), QStringLiteral("ТЕКСТ"))};
    // The group's handler is null, so "site" given alone cannot run anything and is refused with
    // status 2, pointing to "site --help".
    cli::Command group(QStringLiteral("site"), QStringLiteral("new|run ..."), QStringLiteral("Здания."), 0, 0, nullptr);
    group.subcommands = {build, cli::Command(QStringLiteral("run"), QString(), QStringLiteral("Пройти."), 0, 0, silent)};
    return {first, group};
}

} // namespace

class TestTable : public QObject {
    Q_OBJECT
private slots:
    void run_data();
    void run();
};

void TestTable::run_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("out"); // a fragment of standard output
    QTest::addColumn<QByteArray>("err"); // all of standard error

    const QByteArray none;
    // Each row runs the child with these arguments. The expected output only has to appear
    // somewhere in standard output, while standard error must match exactly.
    QTest::newRow("a command") << QStringList{"one", "x", "--loud"} << 0 << QByteArray("one x loud\n") << none;
    QTest::newRow("a sub-command") << QStringList{"site", "new", "Корпус", "--title", "Т"} << 3
                                   << QByteArray("new Корпус / Т\n") << none;
    QTest::newRow("its Error's kind is the status") << QStringList{"site", "run"} << 1 << none
                                                    << QByteArray("Блок молчит\n");
    // The program's help lists the group by its usage text "new|run ..." and its description, not
    // by its subcommands.
    QTest::newRow("the program's help lists the group")
        << QStringList{"--help"} << 0 << QByteArray("  site new|run ...\n        Здания.\n") << none;
    QTest::newRow("the group's help lists its commands")
        << QStringList{"site", "--help"} << 0
        << QByteArray("Здания.\n\nКоманды:\n  new ИМЯ [--title ТЕКСТ]\n        Новое здание.\n  run\n        Пройти.\n\n"
                      "Справка по команде: virelan2-cli site КОМАНДА --help\n\n")
        << none;
    QTest::newRow("a sub-command's help") << QStringList{"site", "new", "-h"} << 0
                                          << QByteArray(" [параметры] site new ИМЯ\nНовое здание.\n") << none;
    // The version is the 2.0 that the child's main sets, and it is printed the same way at group
    // and sub-command level.
    QTest::newRow("--version in the group") << QStringList{"site", "--version"} << 0 << QByteArray("cli_table 2.0\n")
                                            << none;
    QTest::newRow("--version in a sub-command") << QStringList{"site", "new", "--version"} << 0
                                                << QByteArray("cli_table 2.0\n") << none;
    QTest::newRow("no sub-command") << QStringList{"site"} << 2 << none
                                    << QByteArray("Не указана команда\nСправка: virelan2-cli site --help\n");
    QTest::newRow("an unknown sub-command")
        << QStringList{"site", "old"} << 2 << none
        << QByteArray("Неизвестная команда \"old\"\nСправка: virelan2-cli site --help\n");
    QTest::newRow("an unknown option of the group")
        << QStringList{"site", "--bogus"} << 2 << none
        << QByteArray("Неизвестный параметр \"bogus\".\nСправка: virelan2-cli site --help\n");
    QTest::newRow("a sub-command's wrong count")
        << QStringList{"site", "new"} << 2 << none
        << QByteArray("Неверное число аргументов; вызов: virelan2-cli site new ИМЯ [--title ТЕКСТ]\n"
                      "Справка: virelan2-cli site new --help\n");
    // --loud belongs to "one", so under "site new" it counts as unknown: an option is accepted
    // only by the command that declares it.
    QTest::newRow("another's option in a sub-command")
        << QStringList{"site", "new", "x", "--loud"} << 2 << none
        << QByteArray("Неизвестный параметр \"loud\".\nСправка: virelan2-cli site new --help\n");
}

void TestTable::run()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    fixture::ChildOptions o;
    o.env.insert(QString::fromLatin1(ChildVariable), QStringLiteral("1"));
    // The test program runs itself again, with the marker variable set, so that each row goes
    // through cli::run in a fresh process with real streams and a real exit status.
    const fixture::Run r = fixture::runchild(QCoreApplication::applicationFilePath(), args, o);
    QCOMPARE(r.code, code);
    QVERIFY2(r.out.contains(out), r.out.constData());
    QCOMPARE(r.err, err);
}

int main(int argc, char** argv)
{
    // With the marker set, this process is the child: it acts only as the command-line program and
    // runs no tests.
    if (qEnvironmentVariableIsSet(ChildVariable)) {
        console::setup();
        QCoreApplication app(argc, argv);
        // The --version rows expect this version in their output.
        QCoreApplication::setApplicationVersion(QStringLiteral("2.0"));
        // The value cli::run returns becomes the process exit status that run() compares.
        return cli::run(table(), QCoreApplication::arguments());
    }
    // Without the marker this is the test runner, which starts one child for each data row.
    QCoreApplication app(argc, argv);
    TestTable test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_table.moc"
