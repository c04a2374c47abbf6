// A Qt plugin that lets a test drive the real window program, run as a child process on the
// offscreen platform, as an operator would: loaded into it by
//   QT_PLUGIN_PATH=<folder holding generic/> QT_QPA_GENERIC_PLUGINS=windowdrive
// it reads commands from the program's standard input, one a line, and answers each on standard
// output with "ok <command>" once it has been carried out (or, for one that opens a box, once
// it has been started).  The program itself knows nothing of it.
//   connect N    chooses COMN in the port list and presses "Подключить"
//   scan         presses "Сканировать"
//   press NAME   presses the button of that design name, after answering (it may open a box)
//   file PATH    the answer for the next file dialog; without one a dialog stays open
//   modal        answers once a box or dialog is open
//   close        closes the window as its close button does, after answering
// "ready" is written once the window is up and the event loop runs.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGenericPlugin>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <deque>

#include <unistd.h>

namespace {

class Drive : public QObject {
public:
    Drive()
    {
        connect(&poll_, &QTimer::timeout, this, [this] { tick(); });
        poll_.start(20);
    }

private:
    QTimer poll_;
    QSocketNotifier* input_ = nullptr;
    QByteArray pending_;
    std::deque<QString> files_;
    bool waitmodal_ = false;
    QPointer<QFileDialog> answered_; // the dialog whose answer went in last
    QPointer<QFileDialog> typing_;   // the dialog being answered
    int tries_ = 0;

    static void say(const QByteArray& text)
    {
        std::fputs((text + '\n').constData(), stdout);
        std::fflush(stdout);
    }

    static QWidget* form()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("Form1"))
                return w;
        return nullptr;
    }

    void tick()
    {
        QWidget* f = form();
        if (!input_) {
            if (!f || !f->isVisible())
                return;
            input_ = new QSocketNotifier(0, QSocketNotifier::Read, this);
            connect(input_, &QSocketNotifier::activated, this, [this] { readinput(); });
            say("ready");
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (waitmodal_ && modal && modal->isVisible()) {
            waitmodal_ = false;
            say("ok modal");
        }
        auto* dlg = qobject_cast<QFileDialog*>(modal);
        if (!dlg || files_.empty() || answered_ == dlg)
            return;
        if (typing_ != dlg) {
            typing_ = dlg;
            tries_ = 0;
        }
        const QString answer = files_.front();
        if (auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
            edit->clear();
            edit->setText(answer);
        } else {
            dlg->selectFile(answer);
        }
        // A dialog that offers the name chosen last selects it only once its folder has been
        // read, and a name typed before that is added to it: type again until it is taken alone.
        if (dlg->selectedFiles() != QStringList{QDir::cleanPath(dlg->directory().absoluteFilePath(answer))} && ++tries_ < 100)
            return;
        files_.pop_front();
        answered_ = dlg;
        QMetaObject::invokeMethod(dlg, "accept", Qt::QueuedConnection);
    }

    void readinput()
    {
        char buf[4096];
        const ssize_t n = ::read(0, buf, sizeof buf);
        if (n <= 0) {
            input_->setEnabled(false);
            return;
        }
        pending_.append(buf, int(n));
        for (qsizetype nl; (nl = pending_.indexOf('\n')) >= 0;) {
            const QByteArray line = pending_.left(nl).trimmed();
            pending_.remove(0, nl + 1);
            if (!line.isEmpty())
                run(line);
        }
    }

    void run(const QByteArray& line)
    {
        QWidget* f = form();
        const qsizetype space = line.indexOf(' ');
        const QByteArray cmd = space < 0 ? line : line.left(space);
        const QString arg = space < 0 ? QString() : QString::fromUtf8(line.mid(space + 1));
        const auto button = [f](const QString& name) { return f->findChild<QPushButton*>(name); };
        if (cmd == "connect") {
            auto* box = f->findChild<QComboBox*>(QStringLiteral("ComboBox1"));
            box->setCurrentIndex(arg.toInt() - 1);
            button(QStringLiteral("Button1"))->click();
        } else if (cmd == "scan") {
            button(QStringLiteral("Button15"))->click();
        } else if (cmd == "press") {
            QMetaObject::invokeMethod(button(arg), "click", Qt::QueuedConnection);
        } else if (cmd == "file") {
            files_.push_back(arg);
        } else if (cmd == "modal") {
            waitmodal_ = true;
            return; // answered by tick()
        } else if (cmd == "close") {
            QMetaObject::invokeMethod(f, "close", Qt::QueuedConnection);
        } else {
            say("unknown " + line);
            return;
        }
        say("ok " + line);
    }
};

} // namespace

class DrivePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "windowdrive.json")
public:
    QObject* create(const QString& key, const QString&) override
    {
        return key.compare(QLatin1String("windowdrive"), Qt::CaseInsensitive) == 0 ? new Drive : nullptr;
    }
};

#include "windowdrive.moc"
