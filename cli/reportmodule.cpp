#include "cli/reportmodule.h"

#include "link/error.h"
#include "settings/report.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <type_traits>

V2_REPORT_EXPORT QCoreApplication* virelan2_report_app(int& argc, char** argv)
{
#ifndef Q_OS_WIN
    // A terminal or a script may have no display; Windows always has its desktop.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    return new QGuiApplication(argc, argv);
}

V2_REPORT_EXPORT bool virelan2_report_write(const QStringList& files,
                                            const QList<report::Listed>& building,
                                            const QString& output, const QString& title,
                                            void (*say)(const QString&), QString* refusal)
{
    // A slip of the hand (-o unit-3.ini) must not put a PDF over a unit's record.
    const QFileInfo out(output);
    for (const QString& f : files)
        if (out.exists() && QFileInfo(f).exists()
            && out.canonicalFilePath() == QFileInfo(f).canonicalFilePath()) {
            *refusal = QStringLiteral("Файл отчёта \"") + QDir::toNativeSeparators(output)
                + QStringLiteral("\" - один из файлов настроек; отчёт не составлен");
            return false;
        }
    // Every file is looked at, so that one run names all that cannot be taken.
    QList<report::Unit> units;
    bool refused = false;
    for (const QString& f : files) {
        try {
            units.append(report::takefile(f));
        } catch (const v2::Error& e) {
            say(e.message());
            refused = true;
        }
    }
    if (refused) {
        *refusal = QStringLiteral("Отчёт не составлен");
        return false;
    }
    try {
        report::savepdf(output, units, title.isEmpty() ? report::defaulttitle() : title,
                        QDateTime::currentDateTime(), building);
    } catch (const v2::Error& e) {
        *refusal = e.message();
        return false;
    }
    say(QStringLiteral("Отчёт (блоков: %1) сохранён в файл \"").arg(units.size())
        + QDir::toNativeSeparators(output) + QLatin1Char('"'));
    return true;
}

// virelan2-cli calls them through these types: a change on one side must not go unnoticed.
static_assert(std::is_same_v<decltype(&virelan2_report_app), cli::MakeApp>);
static_assert(std::is_same_v<decltype(&virelan2_report_write), cli::Write>);
