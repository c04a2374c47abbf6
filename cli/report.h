#pragma once
// virelan2-cli report: the printable report of settings files.  Apart from the other commands
// because it alone needs fonts, and so a QGuiApplication; both come from the report's module,
// loaded only for this command (cli/reportmodule.h).
#include "cli/table.h"
#include "settings/report.h"

#include <QCoreApplication>
#include <QList>

#include <memory>

namespace cli {

// -o ОТЧЁТ.pdf, which every report needs, and its value; a wrong call without it.
QCommandLineOption outputoption();
QString outputof(const Call& call);

// The PDF of the settings files (and of a building's units, for its first page) through the
// module; v2::Error when the module is missing or refuses (a file that cannot be taken, a
// report that cannot be written).  title: empty for the report's own.
void writereport(const QStringList& files, const QList<::report::Listed>& building, const QString& output,
                 const QString& title);

// Whether the command line names the report, so that main() makes the application it needs.
bool wantsreport(int argc, char** argv);

// The report's application from its module; null when the module cannot be loaded (the
// command then says so).
std::unique_ptr<QCoreApplication> reportapp(int& argc, char** argv);

} // namespace cli
