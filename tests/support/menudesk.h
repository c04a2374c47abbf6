#pragma once
// The window on a simulated unit, driven as the operator drives it: the port list, the
// buttons, the fields, and the background's context menu.  Shared by the tests of the settings'
// exchanges and of the menu's entries.
#include "tests/support/checked.h"
#include "tests/support/fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace fixture {

struct MenuDesk {
    Scratch scratch;
    std::unique_ptr<sim::Unit> unit;
    Modals modals;
    std::unique_ptr<TForm1> form;
    const int com;

    // Checks that the window is shown: made in CHECKED.
    explicit MenuDesk(int comNumber, const sim::Config& config = {}) : com(comNumber)
    {
        unit = unitOn(com, config);
        form = std::make_unique<TForm1>();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
    ~MenuDesk() { form.reset(); }

    void click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton); }

    // Chooses the unit's port and presses "Подключить"; a unit that accepts is read at once.
    void connect()
    {
        choosePort(*form, com);
        click(form->Button1);
    }

    // Replaces a field's text as the operator does: select all, type.  Checks the field took
    // it: called in CHECKED.
    void type(QLineEdit* e, const QString& text)
    {
        QTest::mouseClick(e, Qt::LeftButton);
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty())
            QTest::keyClick(e, Qt::Key_Delete);
        else
            QTest::keyClicks(e, text);
        QCOMPARE(e->text(), text);
    }

    void tick(QCheckBox* c) { QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(7, c->height() / 2)); }

    // Right-clicks `target` at its centre and picks `item` from the menu that opens; returns
    // the menu's items (with whether each is enabled), empty when no menu opened.  The window
    // with the menu over it goes to `shot` in V2_PNG_DIR.
    QStringList rightclick(QWidget* target, const QString& item = {}, QList<bool>* enabled = nullptr,
                           const QString& shot = QStringLiteral("settings-menu.png"))
    {
        QStringList items;
        if (enabled)
            enabled->clear();
        // The menu runs a loop of its own until it is closed: the timer fires in that loop,
        // and the click or the close below ends it.  Once the context menu event returns, the
        // menu and whatever its entry did are over; with no menu it returns at once, and the
        // timer, which lives here, never fires.
        QTimer look;
        look.setSingleShot(true);
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            // What the operator sees: the window with the menu over it.
            QPixmap view = form->grab();
            {
                QPainter p(&view);
                p.drawPixmap(form->mapFromGlobal(menu->pos()), menu->grab());
            }
            view.save(qEnvironmentVariable("V2_PNG_DIR", scratch.path()) + QLatin1Char('/') + shot);
            QAction* pick = nullptr;
            for (QAction* a : menu->actions()) {
                items << a->text();
                if (enabled)
                    *enabled << a->isEnabled();
                if (a->text() == item)
                    pick = a;
            }
            // A greyed entry takes no click: the menu would stay open.
            if (pick && pick->isEnabled())
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(pick).center());
            else
                menu->close();
        });
        look.start(50);
        const QPoint at = target->rect().center();
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &e);
        return items;
    }

    int loglength() const { return int(form->Memo1->count()); }
    QStringList logsince(int from) const { return untimed(linesFrom(*form, from)); }
};

} // namespace fixture
