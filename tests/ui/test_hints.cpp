// Hover hints: none until the pointer has moved over a control, then its text, shown after
// half a second and kept up for thirty.
#include "tests/support/fixture.h"
#include "ui/applicationform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTest>
#include <QToolTip>
#include <QDir>
#include <QScreen>

using namespace fixture;

namespace {
// Finds the named control anywhere below the form, since findChild searches recursively; it
// returns null when no such control exists, which each caller reports with QVERIFY2 under the
// control's name.
QWidget* control(TForm1& f, const QString& name)
{
    return f.findChild<QWidget*>(name);
}
} // namespace

// Each test builds its own form, shows it and waits until it is exposed before moving the pointer,
// because a hint is set on a control only after the pointer has moved over it.
class TestHints : public QObject {
    Q_OBJECT
private slots:
    // One row per control that has a hint; the expected text is compared exactly, so its line
    // breaks, trailing spaces and angle brackets must match character for character.
    void texts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("Button1") << "Button1" << QString::fromUtf8("Подключение к устройству на\nвыбранном COM порту. Выбирете\nCOM порт. ");
        QTest::newRow("Button3") << "Button3" << QString::fromUtf8("Настройки по умолчанию.");
        QTest::newRow("Button4") << "Button4" << QString::fromUtf8("Записывает все параметры в\nустройство.");
        QTest::newRow("Button5") << "Button5" << QString::fromUtf8("Считывает все параметры с\nустройства");
        QTest::newRow("Button6") << "Button6" << QString::fromUtf8("Записывает сообщения ППК1 и\nППК2 в ВИРЕЛАН из файлов типа .wav");
        QTest::newRow("Button8") << "Button8" << QString::fromUtf8("Записывает звук сирены из файла\nтипа .wav");
        QTest::newRow("Edit1") << "Edit1" << QString::fromUtf8("Версия программного обеспечения\nустройства");
        QTest::newRow("Edit2") << "Edit2" << QString::fromUtf8("Количество запусков устройства.");
        QTest::newRow("Edit5") << "Edit5" << QString::fromUtf8("Адрес устройства в сети ВИРЕЛАН2");
        QTest::newRow("Edit6") << "Edit6" << QString::fromUtf8("Номер зоны оповещения для\nданного устройства");
        QTest::newRow("Edit7") << "Edit7" << QString::fromUtf8("Допустимый диапазон изменения\nтока контроля табло, который\nне вызывает<НЕИСПРАВНОСТЬ>");
        QTest::newRow("Edit8") << "Edit8" << QString::fromUtf8("Допустимый диапазон изменения\nсигнала контроля линии\nоповещения, который\nне вызывает <НЕИСПРАВНОСТЬ>");
        QTest::newRow("Edit9") << "Edit9" << QString::fromUtf8("Постоянная времени ухода из\nнормы сигнала контроля при\nнеисправности");
        QTest::newRow("Edit10") << "Edit10" << QString::fromUtf8("Уровень сигнала, выше которого\nвходная линия управления -\n- оборвана");
        QTest::newRow("Edit11") << "Edit11" << QString::fromUtf8("Уровень сигнала, ниже которого\nвходная линия управления -\n- короткозамкнута");
        QTest::newRow("Edit12") << "Edit12" << QString::fromUtf8("Ниже этого уровня - Сработка,\nвыше - дежурный режим, с\nучётом КЗ и обрыва");
        QTest::newRow("Edit13") << "Edit13" << QString::fromUtf8("Время регистрации ухода тока\nконтроля табло");
        QTest::newRow("Edit20") << "Edit20" << QString::fromUtf8("???");
        QTest::newRow("CheckBox1") << "CheckBox1" << QString::fromUtf8("Разрешает контроль линии связи\nсо входом управлени ППК1");
        QTest::newRow("CheckBox2") << "CheckBox2" << QString::fromUtf8("Разрешает контроль линии связи\n со входом управлени ППК2");
        QTest::newRow("CheckBox3") << "CheckBox3" << QString::fromUtf8("Разрешает контроль линии связи\n со входом управлени ГОиЧС");
        QTest::newRow("CheckBox4") << "CheckBox4" << QString::fromUtf8("Разрешает контроль линии связи\nпультом и RS-485");
        QTest::newRow("CheckBox5") << "CheckBox5" << QString::fromUtf8("Разрешает замыкание реле\n<РАБОТА> при проигрывании\nсообщения ППК1");
        QTest::newRow("CheckBox6") << "CheckBox6" << QString::fromUtf8("Разрешает замыкание реле\n<РАБОТА> при проигрывании\nсообщения ППК2");
        QTest::newRow("CheckBox7") << "CheckBox7" << QString::fromUtf8("Разрешает замыкание реле\n<РАБОТА> при трансляции ГОиЧС");
        QTest::newRow("CheckBox8") << "CheckBox8" << QString::fromUtf8("Разрешает замыкание реле\n<РАБОТА> при трансляции с\nмузыкального входа");
        QTest::newRow("CheckBox9") << "CheckBox9" << QString::fromUtf8("Разрешает замыкание реле\n<РАБОТА> при трансляции сигнала\nс пульта");
        QTest::newRow("CheckBox10") << "CheckBox10" << QString::fromUtf8("Разрешает замыкание реле\n<РАБОТА> при проигрывании\nзвука сирены");
        QTest::newRow("CheckBox11") << "CheckBox11" << QString::fromUtf8("Режим работы табло в дежурном\nрежиме (вкл/выкл)");
        QTest::newRow("CheckBox12") << "CheckBox12" << QString::fromUtf8("Режим работы табло при пожаре");
    }
    void texts()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        Scratch scratch;
        Modals modals;
        TForm1 form;
        // The null check lets the test run when the form has no such button; making it visible
        // lets the pointer reach it, since a hidden widget has no area to move over.
        if (form.Button8)
            form.Button8->setVisible(true); // as after a read from old firmware
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QWidget* w = control(form, name);
        QVERIFY2(w, qPrintable(name));
        // Before any move, both the tooltip and the "showHint" property must still be unset, so a
        // hint fixed at construction would fail here.
        QVERIFY(w->toolTip().isEmpty());
        QVERIFY(!w->property("showHint").toBool());
        // The first move over the centre must set the text and turn "showHint" on together.
        QTest::mouseMove(w, w->rect().center());
        QCOMPARE(w->toolTip(), text);
        QVERIFY(w->property("showHint").toBool());
        // Shown as plain text, angle brackets and all.
        QVERIFY(!Qt::mightBeRichText(w->toolTip()));
        // Moving again changes nothing.
        QTest::mouseMove(w, w->rect().center() + QPoint(1, 1));
        // A second move one pixel away must leave the text as it was, so a hint that grew or was
        // rebuilt on every move would fail here.
        QCOMPARE(w->toolTip(), text);
    }

    void noHintBeforeTheFirstMove()
    {
        Scratch scratch;
        Modals modals;
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Every descendant widget is checked, not only the named controls, and the form itself is
        // checked afterwards.
        for (QWidget* w : form.findChildren<QWidget*>())
            QVERIFY2(w->toolTip().isEmpty(), qPrintable(w->objectName()));
        QVERIFY(form.toolTip().isEmpty());
    }

    void controlsWithoutHints_data()
    {
        QTest::addColumn<QString>("name");
        // These controls must keep an empty tooltip even after the pointer has moved over them.
        for (const char* n : {"ComboBox1", "Button15", "Edit4", "Edit21", "Edit22", "Edit23", "TrackBar1",
                              "TrackBar2", "TrackBar3", "Button2", "Button13", "Button14", "Button16",
                              "Button17", "Button18", "Memo1", "Button11"})
            QTest::newRow(n) << n;
    }
    void controlsWithoutHints()
    {
        QFETCH(QString, name);
        Scratch scratch;
        Modals modals;
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QWidget* w = control(form, name);
        QVERIFY2(w, qPrintable(name));
        QTest::mouseMove(w, w->rect().center());
        // A second move at a different point makes sure that a hint set only on a repeated move
        // would also be caught.
        QTest::mouseMove(w, w->rect().center() + QPoint(2, 1));
        QVERIFY(w->toolTip().isEmpty());
    }

    void shownAfterHalfASecondForThirty()
    {
        Scratch scratch;
        Modals modals;
        TForm1 form;
        form.show();
        // Qt normally shows tooltips only for an active window, so the test activates the form and
        // waits for it before hovering.
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // The style's wake-up delay of 500 ms is the half second, and 30000 ms below is the
        // thirty-second display time.
        QCOMPARE(form.style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);
        QTest::mouseMove(form.Edit7, form.Edit7->rect().center());
        QCOMPARE(form.Edit7->toolTipDuration(), 30000);
        // Right after the move the tooltip must not be up yet, which shows the delay; QTRY then
        // polls for up to 3000 ms until it appears.
        QVERIFY(!QToolTip::isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 3000);
        QCOMPARE(QToolTip::text(), form.Edit7->toolTip());
        // Two line breaks mean Edit7's hint is shown on three lines.
        QCOMPARE(QToolTip::text().count(QLatin1Char('\n')), 2);
        // Pictures go to the folder named by V2_PNG_DIR, or to the scratch folder when the
        // variable is unset; mkpath creates the folder if it is missing.
        const QString pngs = qEnvironmentVariable("V2_PNG_DIR", scratch.path());
        QDir().mkpath(pngs);
        QScreen* screen = form.screen();
        // The whole screen is grabbed, not just the form, because the tooltip is a separate
        // top-level window.
        screen->grabWindow(0).save(pngs + QStringLiteral("/hint-edit7.png"));
    }
};

int main(int argc, char** argv)
{
    // The application object must exist before the test object runs; qExec runs every private slot
    // in turn and feeds each one the rows from its _data slot.
    Application app(argc, argv);
    TestHints t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_hints.moc"
