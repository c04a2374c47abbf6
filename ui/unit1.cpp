#include "ui/unit1.h"
#include "link/channel.h"
#include "ui/applicationform.h"
#include "ui/artworkform.h"
#include "ui/controlsform.h"
#include "ui/endingform.h"
#include "ui/journal.h"
#include "ui/logfile.h"
#include "ui/memoform.h"
#include "ui/timefmt.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>

namespace {

const QString LogName = QStringLiteral("log.txt");

QString logpath()
{
    // Looked up at every access: the working directory may have changed since start-up.
    return QDir::current().filePath(LogName);
}

QFrame* bevel(QWidget* parent, int x, int y, int w, int h)
{
    auto* f = new QFrame(parent);
    f->setFrameShape(QFrame::Box);
    f->setFrameShadow(QFrame::Sunken);
    f->setGeometry(x, y, w, h);
    return f;
}

// A group title: bold, centred in `w` when a width is given, else as wide as its text.
QLabel* title(QWidget* parent, const QString& text, int x, int y, int w = -1, bool bold = true)
{
    auto* l = new QLabel(text, parent);
    if (bold)
        l->setFont(controls::titlefont());
    if (w > 0) {
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        l->setGeometry(x, y, w, 13);
    } else {
        l->move(x, y);
        l->adjustSize();
    }
    return l;
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowCloseButtonHint),
      journal(std::make_unique<LogJournal>())
{
    setObjectName(QStringLiteral("Form1"));
    // The caption is part of the designed form, not the build's version: it stays as drawn.
    setWindowTitle(QString::fromUtf8("Вирелан 2 V2.0"));
    setWindowIcon(programicon());
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);
    // The light 3-D colour of the classic desktop.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
    pal.setColor(QPalette::Button, QColor(0xF0, 0xF0, 0xF0));
    setPalette(pal);
    setAutoFillBackground(true);
    setFixedSize(728, 483);
    move(0, 0);

    createframes();
    createconnection();
    createsettings();
    createupload();
    createpanel();
    createhints();

    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::createframes()
{
    Bevel1 = bevel(this, 8, 5, 136, 351);
    Bevel2 = bevel(this, 152, 5, 424, 20);
    Bevel3 = bevel(this, 152, 25, 144, 115);
    Bevel4 = bevel(this, 296, 25, 136, 210);
    Bevel5 = bevel(this, 432, 25, 144, 155);
    Bevel6 = bevel(this, 584, 5, 136, 175);
    Bevel7 = bevel(this, 152, 148, 136, 135);
    Bevel8 = bevel(this, 154, 289, 136, 65);
    Bevel9 = bevel(this, 296, 243, 136, 113);
    Bevel10 = bevel(this, 440, 186, 136, 170);
    Bevel11 = bevel(this, 584, 186, 136, 170);

    Label1 = title(this, QString::fromUtf8("Выбор COM-порта"), 26, 10, 100, false);
    Label5 = title(this, QString::fromUtf8("Параметры контроля"), 307, 8);
    Label17 = title(this, QString::fromUtf8("Табло"), 152, 30, 141);
    Label8 = title(this, QString::fromUtf8("Оповещения"), 293, 30, 142);
    Label16 = title(this, QString::fromUtf8("Входов управления"), 435, 30, 141);
    Label15 = title(this, QString::fromUtf8("Сеть ВИРЕЛАН2"), 584, 10, 136);
    Label20 = title(this, QString::fromUtf8("Установки Табло"), 152, 153, 136);
    Label2 = title(this, QString::fromUtf8("Версия ПО Блока:"), 152, 296, 136);
    Label18 = title(this, QString::fromUtf8("Разрешение контроля"), 297, 249);
    Label19 = title(this, QString::fromUtf8("Реле \"РАБОТА\""), 440, 196, 136);
    Label21 = title(this, QString::fromUtf8("Звуковые сообщения"), 584, 191, 136);

    Memo1 = new LogMemo(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(8, 356, 712, 119);
}

void TForm1::log(const QString& message)
{
    const QString line = timeprefix(QTime::currentTime()) + message;
    Memo1->add(line);
    keepline(line);
}

void TForm1::logplain(const QString& text)
{
    Memo1->add(text);
    keepline(text);
}

void TForm1::keepline(const QString& line)
{
    QString reason;
    if (journal->add(line, &reason)) {
        logFailing = false;
        return;
    }
    // Said once until a line can be written again; meanwhile the lines wait, this one too.
    if (logFailing)
        return;
    logFailing = true;
    const QString said = timeprefix(QTime::currentTime())
        + QString::fromUtf8(" Не удалось записать строку в журнал \"%1\": %2; строки будут дописаны в него позже")
              .arg(QDir::toNativeSeparators(journal->path()), reason);
    Memo1->add(said);
    journal->hold(said);
}

void TForm1::FormCreate()
{
    clearall();
    link::area[link::Connected] = 0;
    Memo1->clear();
    const QString path = logpath();
    LogEncoding encoding = LogEncoding::Ansi;
    LogLines loaded;
    LogEnd end;
    try {
        // The very first run creates the file, empty.
        if (!QFileInfo::exists(path))
            savelog(path, Memo1->lines(), LogEncoding::Ansi);
        loadlog(path, loaded, encoding, &end);
    } catch (const v2::Error& e) {
        showerror(e.message());
        return;
    }
    Memo1->setlines(std::move(loaded));
    logEncoding = int(encoding);
    logLoaded = true;
    // From here on every line goes to the file as it is logged.
    journal->start(path, encoding, end);
    logplain(dateline(QDate::currentDate()));
    log(QString::fromUtf8(" Выполнен Вход"));
    Button15Click();
}

void TForm1::FormActive()
{
    // Brings the last line into view; the content stays as it is, as after adding a line and
    // taking it away again.  Nothing is logged, so nothing reaches the file.
    Memo1->scrolltoend();
    hinthidepause = 30000;
}

bool TForm1::Form1Close()
{
    log(QString::fromUtf8(" Выход..."));
    if (link::area[link::Connected] == 1)
        endconnection();
    link::closeport();
    link::soundfile1().close();
    link::soundfile2().close();
    logplain(QStringLiteral("-----------------------\n"));
    if (!logLoaded) {
        // The history could not be read at start-up: writing this run's lines over it would
        // destroy it.  Leave the file as it is and say so, unless no one is there to read it.
        if (ending)
            return true;
        QMessageBox box(QMessageBox::Warning, apptitle(),
                        QString::fromUtf8("Журнал \"%1\" не был прочитан при запуске и оставлен "
                                          "без изменений; записи этого сеанса в него не внесены.")
                            .arg(QDir::toNativeSeparators(logpath())),
                        QMessageBox::Ok, this);
        box.exec();
        return true;
    }
    // The lines are in the file already; the exit writes it whole once more, as it always has,
    // unless another run has added to it meanwhile.
    QString error;
    if (!journal->finish(logpath(), Memo1->lines(), &error)) {
        if (!ending)
            showerror(error);
        return false;
    }
    return true;
}

void TForm1::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        FormActive();
    QWidget::changeEvent(e);
}

void TForm1::closeEvent(QCloseEvent* e)
{
    if (upload.running) {
        // Never close the port and the files under a running transfer: ask the upload to
        // stop at the next block; it closes the window once it has cleaned up.
        upload.askclose();
        e->ignore();
        return;
    }
    inClose = true;
    const bool closed = Form1Close();
    inClose = false;
    // On a signal or at the end of the session the program ends whatever the save did: the
    // lines are in the file already, as far as it could take them.
    if (closed || ending)
        e->accept();
    else
        e->ignore();
    if (ending)
        ending::closed();
}
