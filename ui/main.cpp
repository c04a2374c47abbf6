/*
 * Builds the main form, which runs its start-up work in the constructor, passes it to
 * ending::install and runs the event loop; any escaping exception is shown and main returns 1.
 */
#include "ui/applicationform.h"
#include "ui/endingform.h"
#include "ui/unit1.h"

#include <QMessageBox>

#include <exception>

int main(int argc, char** argv)
{
    Application app(argc, argv);
    try {
        TForm1 Form1; // FormCreate runs here, the start-up scan included
        ending::install(Form1);
        Form1.show();
        return app.exec();
    } catch (const std::exception& e) {
        showerror(QString::fromUtf8(e.what()));
    } catch (...) {
        showerror(QStringLiteral("Unknown error."));
    }
    return 1;
}
