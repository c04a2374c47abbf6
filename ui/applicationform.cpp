/*
 * Keeps the title that captions error boxes and shows errors in a modal critical box over the
 * active window. The title is taken once from the executable's name unless it was set earlier. The
 * application object installs a style that shortens the tooltip delay. Its notify() wraps every
 * event delivery, so an exception that escapes a handler is reported in that box and the event
 * counts as unhandled, and the program goes on.
 */
#include "ui/applicationform.h"
#include "ui/unit1.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QProxyStyle>

#include <exception>

// Zero until set; hint() treats zero or less as Qt's default duration.
int hinthidepause = 0;

namespace {
// A function-local static is built on its first call, so apptitle() works even when it is called
// while other globals are still being initialised.
QString& title()
{
    static QString t;
    return t;
}
} // namespace

QString apptitle()
{
    // Empty means not yet derived, so setapptitle("") makes the next call derive the name again.
    if (title().isEmpty()) {
        // The program file's name without folder and extension, first letter in upper case, the rest
        // in lower case: "virelan2" reads "Virelan2".
        QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
        // An empty base name, as when the path cannot be found, falls back to the fixed name.
        if (name.isEmpty())
            name = QStringLiteral("virelan2");
        title() = name.left(1).toUpper() + name.mid(1).toLower();
    }
    return title();
}

void setapptitle(const QString& t)
{
    title() = t;
}

void showerror(const QString& message)
{
    QMessageBox box(QMessageBox::Critical, apptitle(), message, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

namespace {
// Hover hints appear after half a second.
class HintStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override
    {
        if (hint == QStyle::SH_ToolTip_WakeUpDelay)
            return 500;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};
} // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    // QApplication takes ownership of the style it is given.
    setStyle(new HintStyle);
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        showerror(QString::fromUtf8(e.what()));
    } catch (...) {
        showerror(QStringLiteral("Unknown error."));
    }
    // Reached only after an exception; false reports the event as not handled.
    return false;
}
