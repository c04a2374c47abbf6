#include "cli/report.h"
#include "cli/commands.h"
#include "cli/exit.h"
#include "cli/reportmodule.h"
#include "cli/streams.h"

#include "settings/report.h"

#include <QDir>
#include <QLibrary>

#include <cstring>

namespace cli {

namespace {

const QString Output = QStringLiteral("output");
const QString Title = QStringLiteral("title");

// The module, once loaded; it stays loaded to the end of the process.
QLibrary* module = nullptr;
QString moduleproblem;

// Beside the program (the build folder, a Windows folder made by windeployqt), or in the
// library folder of an installation.  Needs an application for its folder.
void loadmodule()
{
    const QString dir = QCoreApplication::applicationDirPath();
    const QStringList places{dir, dir + QStringLiteral("/../lib/virelan2")};
    for (const QString& place : places) {
        auto* lib = new QLibrary(QDir::cleanPath(place) + QStringLiteral("/virelan2-report"));
        if (lib->load()) {
            module = lib;
            return;
        }
        moduleproblem = lib->errorString();
        delete lib;
    }
}

// Takes every file, and writes the PDF only when all are taken.
int cmdreport(const Call& call)
{
    writereport(call.args, {}, outputof(call), call.value(Title));
    return Done;
}

} // namespace

QString outputof(const Call& call)
{
    const QString output = call.value(Output);
    if (output.isEmpty())
        call.wrong(QStringLiteral("Не указан файл отчёта: -o ОТЧЁТ.pdf"));
    return output;
}

QCommandLineOption outputoption()
{
    return QCommandLineOption(QStringList{QStringLiteral("o"), Output}, QStringLiteral("Файл отчёта PDF (обязателен)."),
                              QStringLiteral("ОТЧЁТ.pdf"));
}

void writereport(const QStringList& files, const QList<::report::Listed>& building, const QString& output,
                 const QString& title)
{
    const auto write = module ? reinterpret_cast<Write>(module->resolve(WriteName)) : nullptr;
    if (!write)
        throw v2::Error(v2::Kind::Output, QStringLiteral("Отчёт не составлен: не загружается модуль отчёта "
                                                         "virelan2-report (")
                                              + moduleproblem + QLatin1Char(')'));
    // What the module refuses comes back as a message: nothing raised may cross its edge.
    QString refusal;
    if (!write(files, building, output, title, &say, &refusal))
        throw v2::Error(v2::Kind::Input, refusal);
}

bool wantsreport(int argc, char** argv)
{
    // The command is the first word that is not an option, and a command made of commands the
    // next; no option before them takes a value.
    QList<const char*> words;
    for (int i = 1; i < argc && words.size() < 2; ++i)
        if (argv[i][0] != '-')
            words.append(argv[i]);
    if (words.isEmpty())
        return false;
    if (std::strcmp(words[0], "report") == 0)
        return true;
    return words.size() == 2 && std::strcmp(words[0], "site") == 0 && std::strcmp(words[1], "report") == 0;
}

std::unique_ptr<QCoreApplication> reportapp(int& argc, char** argv)
{
    {
        // The program's folder is known only to an application; the report's own comes after.
        QCoreApplication probe(argc, argv);
        loadmodule();
    }
    if (!module)
        return nullptr;
    const auto make = reinterpret_cast<MakeApp>(module->resolve(MakeAppName));
    if (!make) {
        moduleproblem = module->errorString();
        module = nullptr;
        return nullptr;
    }
    return std::unique_ptr<QCoreApplication>(make(argc, argv));
}

Command entry::report()
{
    Command c(QStringLiteral("report"), QStringLiteral("ФАЙЛ... -o ОТЧЁТ.pdf [--title ТЕКСТ]"),
              QStringLiteral("Отчёт для приёмки в PDF (A4) по файлам настроек блоков; блок не нужен."), 1, 100000,
              cmdreport);
    c.arguments = {{QStringLiteral("ФАЙЛ"),
                    QStringLiteral("Файлы настроек блоков, записанные после чтения (с разделом [unit]); порядок "
                                   "сохраняется."),
                    QStringLiteral("ФАЙЛ...")}};
    c.options = {outputoption(),
                 QCommandLineOption(Title,
                                    QStringLiteral("Заголовок первой страницы (по умолчанию \"") + ::report::defaulttitle()
                                        + QStringLiteral("\")."),
                                    QStringLiteral("ТЕКСТ"))};
    return c;
}

} // namespace cli
