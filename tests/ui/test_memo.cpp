// Selecting and copying the activity log's text, as in a read-only text area: with the mouse,
// with the keys and from the context menu, for a short log and for a million lines, while the
// log keeps growing.  What was selected is read back from the clipboard.
#include "link/channel.h"
#include "tests/support/fixture.h"
#include "ui/applicationform.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QScrollBar>
#include <QStringEncoder>
#include <QTest>
#include <QTextLayout>

using namespace fixture;

namespace {
const QString Separator = QStringLiteral("-----------------------\n");

const QStringList Short = {
    QString::fromUtf8("9:05:07 Выполнен Вход"),
    QString::fromUtf8("9:05:08 Контрольная сумма не совпадает"),
    QString(),
    QString::fromUtf8("9:05:09 Соединение установлено"),
    Separator,
};

QString clip()
{
    return QGuiApplication::clipboard()->text();
}

// The window with its log holding exactly `text`, the first line at the top of the view.
struct Window {
    // Members are built in declaration order, so scratch and modals exist before form, and memo
    // and view are set only after form is built; their initialisers read form, so they must stay
    // below it.
    Scratch scratch;
    Modals modals;
    TForm1 form;
    LogMemo* memo = form.Memo1;
    QWidget* view = form.Memo1->viewport();

    // Defaults to Short; the constructor clears the log first, so the log holds only the given
    // lines.
    explicit Window(const QStringList& text = Short)
    {
        form.show();
        // A failed QVERIFY here would only return from the constructor and let the test run on an
        // unshown window, so qFatal ends the run instead.
        if (!QTest::qWaitForWindowExposed(&form))
            qFatal("the window was not shown");
        // The form puts its own lines in the log when it starts (millionLines counts four of
        // them), so they are removed to leave exactly `text`.
        memo->clear();
        for (const QString& l : text)
            memo->add(l);
        // The view starts at the first line, so row 0 of at() is text[0].
        memo->verticalScrollBar()->setValue(0);
        // Key clicks are sent to the memo, and it must have focus to act on them.
        memo->setFocus();
        // This marker in the clipboard tells "nothing copied" apart from an empty copy;
        // clickWithoutDragSelectsNothing and emptyLog compare against it.
        QGuiApplication::clipboard()->setText(QStringLiteral("(nothing copied)"));
    }

    // Every y position in these tests assumes rows of this height below a 2-pixel top margin.
    int rowheight() const { return memo->fontMetrics().height(); }
    // The point between characters col-1 and col of a line that fits its row; `line` counts
    // from the top of the view.
    QPoint at(int line, int col) const
    {
        // `line` is counted from the view's top, so topline() is added to get the log index.
        const QString s = memo->line(memo->topline() + line);
        return QPoint(2 + memo->fontMetrics().horizontalAdvance(s.left(col)), 2 + line * rowheight() + rowheight() / 2);
    }
    QString copied()
    {
        // Ctrl+C with no selection leaves the clipboard as it was, so the marker comes back.
        QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
        return clip();
    }
};

QString joined(const QStringList& l)
{
    // Copies join lines with single '\n' and have no break after the last one, and so does this;
    // an empty string in the list yields two breaks in a row.
    return l.join(QLatin1Char('\n'));
}

// `line` counts from the top of the view, as in Window::at, and `col` is a character index in that
// line.
struct Spot {
    int line, col;
};
} // namespace
// Spot must be a registered metatype to be a QTest data column.
Q_DECLARE_METATYPE(Spot)

class TestMemo : public QObject {
    Q_OBJECT
private slots:
    // init runs before every test function, so link::closeall is called ahead of each one.
    void init() { link::closeall(); }

    void dragSelects_data()
    {
        QTest::addColumn<Spot>("from");
        QTest::addColumn<Spot>("to");
        QTest::addColumn<QString>("expected");
        // Columns 8 to 19 of Short[1] span exactly the 11 letters of the first word.
        QTest::newRow("inside a line") << Spot{1, 8} << Spot{1, 19} << QString::fromUtf8("Контрольная");
        // The empty Short[2] shows up as an empty piece, which puts two line breaks together in
        // the copy.
        QTest::newRow("across lines") << Spot{0, 8} << Spot{3, 14}
                                      << joined({Short[0].mid(8), Short[1], QString(), Short[3].left(14)});
        // The same span dragged from its end to its start must copy the same text, in log order.
        QTest::newRow("backwards") << Spot{3, 14} << Spot{0, 8}
                                   << joined({Short[0].mid(8), Short[1], QString(), Short[3].left(14)});
        QTest::newRow("just the line break") << Spot{0, int(Short[0].size())} << Spot{1, 0} << QStringLiteral("\n");
        QTest::newRow("into the separator") << Spot{3, 22} << Spot{4, 5}
                                            << joined({Short[3].mid(22), QStringLiteral("-----")});
    }
    void dragSelects()
    {
        QFETCH(Spot, from);
        QFETCH(Spot, to);
        QFETCH(QString, expected);
        Window w;
        // The move through a middle row, e.g. row 1 for a drag from 0 to 3, makes the drag pass
        // over other rows rather than jump straight to its end.
        QTest::mousePress(w.view, Qt::LeftButton, {}, w.at(from.line, from.col));
        QTest::mouseMove(w.view, w.at((from.line + to.line) / 2, 3));
        QTest::mouseMove(w.view, w.at(to.line, to.col));
        QTest::mouseRelease(w.view, Qt::LeftButton, {}, w.at(to.line, to.col));
        QVERIFY(w.memo->hasselection());
        QCOMPARE(w.copied(), expected);
        // Ctrl+Insert copies too.
        QGuiApplication::clipboard()->clear();
        // The clipboard was cleared first, so a match here can only come from Ctrl+Insert.
        QTest::keyClick(w.memo, Qt::Key_Insert, Qt::ControlModifier);
        QCOMPARE(clip(), expected);
    }

    void clickWithoutDragSelectsNothing()
    {
        Window w;
        QTest::mouseClick(w.view, Qt::LeftButton, {}, w.at(1, 8));
        QVERIFY(!w.memo->hasselection());
        QCOMPARE(w.copied(), QStringLiteral("(nothing copied)"));
        // Below the last line is the end of the log: a drag to there takes the rest.
        QTest::mousePress(w.view, Qt::LeftButton, {}, w.at(3, 8));
        // Three pixels above the view's bottom lies below the five short lines; the copy ends with
        // Separator's own '\n'.
        QTest::mouseMove(w.view, QPoint(5, w.view->height() - 3));
        QTest::mouseRelease(w.view, Qt::LeftButton, {}, QPoint(5, w.view->height() - 3));
        QCOMPARE(w.copied(), joined({Short[3].mid(8), Separator}));
    }

    void shiftClickExtends()
    {
        Window w;
        QTest::mouseClick(w.view, Qt::LeftButton, {}, w.at(0, 8));
        // The plain click sets the anchor at (0, 8), and the shift-click moves only the other end.
        QTest::mouseClick(w.view, Qt::LeftButton, Qt::ShiftModifier, w.at(3, 8));
        QCOMPARE(w.copied(), joined({Short[0].mid(8), Short[1], QString(), Short[3].left(8)}));
        // Again, before the anchor: the selection turns round it.
        QTest::mouseClick(w.view, Qt::LeftButton, Qt::ShiftModifier, w.at(0, 2));
        // The new end at column 2 lies before the anchor at 8, so 6 characters are selected.
        QCOMPARE(w.copied(), Short[0].mid(2, 6));
    }

    void doubleClickSelectsAWordAndTripleALine()
    {
        Window w;
        const QPoint p = w.at(1, 22); // in "сумма"
        QTest::mouseClick(w.view, Qt::LeftButton, {}, p);
        // The click before the double click completes the pair as a double click.
        QTest::mouseDClick(w.view, Qt::LeftButton, {}, p);
        QTest::mouseRelease(w.view, Qt::LeftButton, {}, p);
        QCOMPARE(w.copied(), QString::fromUtf8("сумма"));
        // The third click takes the whole line, without its break.
        QTest::mouseClick(w.view, Qt::LeftButton, {}, p);
        QCOMPARE(w.copied(), Short[1]);

        // A drag after a double click goes by whole words.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QTest::mouseClick(w.view, Qt::LeftButton, {}, p);
        QTest::mouseDClick(w.view, Qt::LeftButton, {}, p);
        // Dragging after a double click snaps the end to a whole word, so stopping mid-word at
        // column 33 still takes all of that word.
        QTest::mouseMove(w.view, w.at(1, 33)); // in "совпадает"
        QTest::mouseRelease(w.view, Qt::LeftButton, {}, w.at(1, 33));
        QCOMPARE(w.copied(), QString::fromUtf8("сумма не совпадает"));
    }

    void keysSelect_data()
    {
        QTest::addColumn<Spot>("click");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("expected");
        const Spot mid1{1, 8}, mid3{3, 8};
        QTest::newRow("shift+right") << mid1 << QKeySequence(QStringLiteral("Shift+Right, Shift+Right, Shift+Right"))
                                     << QString::fromUtf8("Кон");
        // From column 2, two steps reach the line start, the third crosses the break, and the
        // fourth takes the last character of Short[0].
        QTest::newRow("shift+left over a line start")
            << Spot{1, 2} << QKeySequence(QStringLiteral("Shift+Left, Shift+Left, Shift+Left, Shift+Left"))
            << QString::fromUtf8("д\n9:");
        QTest::newRow("shift+down") << Spot{0, 8} << QKeySequence(QStringLiteral("Shift+Down"))
                                    << joined({Short[0].mid(8), Short[1].left(8)});
        // The column stays 0: the first step lands on the empty line, and the second lands on the
        // start of Short[3].
        QTest::newRow("shift+down over an empty line")
            << Spot{1, 0} << QKeySequence(QStringLiteral("Shift+Down, Shift+Down")) << Short[1] + QStringLiteral("\n\n");
        // Going up onto the empty line, the column falls to 0, the only position that line has.
        QTest::newRow("shift+up onto an empty line") << mid3 << QKeySequence(QStringLiteral("Shift+Up"))
                                                     << QStringLiteral("\n") + Short[3].left(8);
        QTest::newRow("shift+down, shift+up") << mid1 << QKeySequence(QStringLiteral("Shift+Down, Shift+Down, Shift+Up"))
                                              << Short[1].mid(8) + QStringLiteral("\n");
        QTest::newRow("shift+end") << mid3 << QKeySequence(QStringLiteral("Shift+End")) << Short[3].mid(8);
        QTest::newRow("shift+home") << mid3 << QKeySequence(QStringLiteral("Shift+Home")) << Short[3].left(8);
        // A word step to the right stops after the space that follows the word.
        QTest::newRow("ctrl+shift+right") << mid1 << QKeySequence(QStringLiteral("Ctrl+Shift+Right"))
                                          << QString::fromUtf8("Контрольная ");
        QTest::newRow("ctrl+shift+home") << mid1 << QKeySequence(QStringLiteral("Ctrl+Shift+Home"))
                                         << joined({Short[0], Short[1].left(8)});
        QTest::newRow("ctrl+shift+end") << mid3 << QKeySequence(QStringLiteral("Ctrl+Shift+End"))
                                        << joined({Short[3].mid(8), Separator});
        // The short log fits in less than a page, so one page down reaches its end.
        QTest::newRow("shift+pgdown") << Spot{0, 0} << QKeySequence(QStringLiteral("Shift+PgDown")) << joined(Short);
        QTest::newRow("shift+pgup") << mid3 << QKeySequence(QStringLiteral("Shift+PgUp"))
                                    << joined({Short[0], Short[1], QString(), Short[3].left(8)});
        QTest::newRow("ctrl+a") << mid3 << QKeySequence(QKeySequence::SelectAll) << joined(Short);
        // Keys that would edit a text change nothing; what was selected stays.
        QTest::newRow("typing") << mid1
                                << QKeySequence(QStringLiteral("Shift+Right, X, Del, Ctrl+V"))
                                << QString::fromUtf8("К");
        // Cut, Backspace and Return neither change the log (checked below) nor drop the one
        // selected character.
        QTest::newRow("cut") << mid1 << QKeySequence(QStringLiteral("Shift+Right, Ctrl+X, Backspace, Return"))
                             << QString::fromUtf8("К");
    }
    void keysSelect()
    {
        QFETCH(Spot, click);
        QFETCH(QKeySequence, keys);
        QFETCH(QString, expected);
        Window w;
        QTest::mouseClick(w.view, Qt::LeftButton, {}, w.at(click.line, click.col));
        QTest::keySequence(w.memo, keys);
        QCOMPARE(w.copied(), expected);
        // Comparing the whole log with Short shows that no key in the sequence edited it.
        QCOMPARE(lines(w.form), Short);
    }

    void keysWithoutAClickStartInView()
    {
        QStringList many;
        for (int i = 0; i < 100; ++i)
            many << QStringLiteral("line %1").arg(i);
        Window w(many);
        w.memo->verticalScrollBar()->setValue(40);
        QTest::keyClick(w.memo, Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(w.copied(), QStringLiteral("line 40"));
        // Plain keys scroll and leave the selection alone.
        QTest::keyClick(w.memo, Qt::Key_Home);
        QCOMPARE(w.memo->topline(), 0);
        QTest::keyClick(w.memo, Qt::Key_End);
        // The view's top line is the scroll bar's value, so End lands it on the maximum.
        QCOMPARE(w.memo->topline(), w.memo->verticalScrollBar()->maximum());
        QCOMPARE(w.copied(), QStringLiteral("line 40"));
        // Extending it brings its end back into view.
        QTest::keyClick(w.memo, Qt::Key_Down, Qt::ShiftModifier);
        // Only a shifted key brings the view back; its top becomes 41, where the selection now
        // ends.
        QCOMPARE(w.memo->topline(), 41);
        QCOMPARE(w.copied(), QStringLiteral("line 40\nline 41"));
    }

    void emptyLog()
    {
        // With no lines, select-all, shifted keys and a drag all leave no selection.
        Window w(QStringList{});
        QTest::keyClick(w.memo, Qt::Key_A, Qt::ControlModifier);
        QTest::keySequence(w.memo, QKeySequence(QStringLiteral("Shift+Down, Shift+Right")));
        QTest::mousePress(w.view, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseMove(w.view, QPoint(50, 30));
        QTest::mouseRelease(w.view, Qt::LeftButton, {}, QPoint(50, 30));
        QVERIFY(!w.memo->hasselection());
        QCOMPARE(w.copied(), QStringLiteral("(nothing copied)"));
    }

    void wrappedLinesSelectByRow()
    {
        QStringList words;
        // The names w000 to w199 take 4 characters each, so the line is 999 characters long.
        for (int i = 0; i < 200; ++i)
            words << QStringLiteral("w%1").arg(i, 3, 10, QLatin1Char('0'));
        const QString wrapped = words.join(QLatin1Char(' '));
        Window w({Short[0], wrapped, Short[3]});
        const int rh = w.rowheight();
        // Row 0 is Short[0] and row 1 is the wrapped line's first row, so this is the middle of
        // row 2.
        const int y2 = 2 + rh + rh + rh / 2; // the wrapped line's second row
        // A line wider than three views takes at least four rows, so the third row used below
        // exists.
        QVERIFY(w.memo->fontMetrics().horizontalAdvance(wrapped) > 3 * w.view->width());

        // The second row, from its left edge to its right: some whole words from inside the line.
        QTest::mousePress(w.view, Qt::LeftButton, {}, QPoint(1, y2));
        QTest::mouseMove(w.view, QPoint(w.view->width() - 1, y2));
        QTest::mouseRelease(w.view, Qt::LeftButton, {}, QPoint(w.view->width() - 1, y2));
        // trimmed() drops the space at which the row broke.
        const QString row2 = w.copied().trimmed();
        const qsizetype at = wrapped.indexOf(row2);
        // Since at > 0 and the character before it is a space, the row starts on a word boundary
        // inside the line, not at its start.
        QVERIFY2(at > 0 && row2.startsWith(QLatin1Char('w')) && row2.size() > 20, qPrintable(row2));
        QCOMPARE(wrapped.at(at - 1), QLatin1Char(' '));
        QVERIFY(!row2.contains(QLatin1Char('\n')));

        // Down one row inside the line, then on past its end into the next line.
        QTest::mouseClick(w.view, Qt::LeftButton, {}, QPoint(1, y2));
        // Shift+Down from the start of the second row ends in the next row, so the copy is a run
        // of the line starting at `at`.
        QTest::keyClick(w.memo, Qt::Key_Down, Qt::ShiftModifier);
        const QString down = w.copied();
        QCOMPARE(wrapped.mid(at, down.size()), down);
        QVERIFY(down.size() >= row2.size());
        QTest::keySequence(w.memo, QKeySequence(QStringLiteral("Ctrl+Shift+End")));
        // Ctrl+Shift+End crosses the wrapped line's end and takes all of the last line.
        QCOMPARE(w.copied(), joined({wrapped.mid(at), Short[3]}));
        // The previous step may have scrolled, which would shift the y2 used next.
        w.memo->verticalScrollBar()->setValue(0);

        // Shift+End ends the row, not the line.
        QTest::mouseClick(w.view, Qt::LeftButton, {}, QPoint(1, y2));
        // End stops at the end of the row, so the copy matches row2 once trimmed.
        QTest::keyClick(w.memo, Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(w.copied().trimmed(), row2);

        // A word double-clicked in the third row.
        const QPoint p(w.view->width() / 2, y2 + rh);
        QTest::mouseClick(w.view, Qt::LeftButton, {}, p);
        QTest::mouseDClick(w.view, Qt::LeftButton, {}, p);
        QTest::mouseRelease(w.view, Qt::LeftButton, {}, p);
        const QString word = w.copied();
        QVERIFY2(words.contains(word), qPrintable(word));
        // The word lies after the text of the second row, which confirms it came from a later row.
        QVERIFY(wrapped.indexOf(word) > at + row2.size());
    }

    void millionLines()
    {
        Scratch scratch;
        Modals modals;
        constexpr int N = 1000000;
        QByteArray history;
        history.reserve(qsizetype(N) * 40);
        // windows-1251 gives one byte per Cyrillic letter, and the file is written in that
        // encoding.
        QStringEncoder enc("windows-1251");
        const QByteArray text = enc.encode(QString::fromUtf8(" Контрольная сумма не совпадает - "));
        for (int i = 0; i < N; ++i)
            history += "9:05:07" + text + QByteArray::number(i) + "\r\n";
        writeFile(QStringLiteral("log.txt"), history);
        // The source bytes are freed before the form loads the file.
        history.clear();
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        LogMemo* memo = form.Memo1;
        // The form loads the file's N lines and adds four lines of its own after them.
        QCOMPARE(memo->count(), N + 4);
        const QStringList tail = linesFrom(form, N); // the date, " Выполнен Вход" and the scan
        QString expected;
        expected.reserve(qsizetype(N) * 48);
        for (int i = 0; i < N; ++i)
            expected += QString::fromUtf8("9:05:07 Контрольная сумма не совпадает - %1\n").arg(i);
        expected += tail.join(QLatin1Char('\n'));
        QGuiApplication::clipboard()->clear();

        QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
        QString copied = clip();
        // N + 4 lines joined with no final break make N + 3 breaks.
        QCOMPARE(copied.count(QLatin1Char('\n')), N + 3);
        QVERIFY(copied.startsWith(QString::fromUtf8("9:05:07 Контрольная сумма не совпадает - 0\n")));
        QVERIFY(copied.contains(QString::fromUtf8("\n9:05:07 Контрольная сумма не совпадает - 999999\n")));
        QVERIFY(copied.endsWith(QLatin1Char('\n') + tail.last()));
        // QVERIFY rather than QCOMPARE, so a failure reports the expression instead of printing
        // two strings of tens of megabytes.
        QVERIFY(copied == expected);
        copied.clear();
        expected.clear();

        // With the mouse, at the end of the log: the last three lines.
        memo->scrolltoend();
        const int rh = memo->fontMetrics().height();
        // At the end of the log, the rows from the top line to the last line number count minus
        // topline, one per line.
        const int rows = int(memo->count() - memo->topline());
        // The drag starts at the left of the third row from the bottom and ends 400 pixels in on
        // the last row, which takes tail[1] to tail[3].
        const QPoint from(1, 2 + (rows - 3) * rh + rh / 2), to(400, 2 + (rows - 1) * rh + rh / 2);
        QTest::mousePress(memo->viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(memo->viewport(), to);
        QTest::mouseRelease(memo->viewport(), Qt::LeftButton, {}, to);
        QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clip(), tail.mid(1).join(QLatin1Char('\n')));
        // Up to the top with the keys, from the end.
        QTest::keyClick(memo, Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(memo->topline(), 0);
        QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clip().count(QLatin1Char('\n')), N + 1);
        QVERIFY(clip().startsWith(QString::fromUtf8("9:05:07 Контрольная сумма не совпадает - 0\n")));
        QVERIFY(clip().endsWith(QLatin1Char('\n') + tail[0] + QLatin1Char('\n')));
    }

    void charactersOutsideTheCodePage()
    {
        // Such a line turns the whole log into UTF-16; it is copied all the same.
        const QStringList text = {Short[0], QString::fromUtf8("9:05:10 ✓ Записано"), Short[1]};
        Window w(text);
        QCOMPARE(lines(w.form), text);
        QTest::mouseClick(w.view, Qt::LeftButton, {}, w.at(0, 8));
        QTest::mouseClick(w.view, Qt::LeftButton, Qt::ShiftModifier, w.at(2, 19));
        QCOMPARE(w.copied(), joined({Short[0].mid(8), text[1], Short[1].left(19)}));
        QTest::keyClick(w.memo, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(w.copied(), joined(text));
    }

    void contextMenu()
    {
        Window w;
        // menuAt reads the active popup only after sendEvent returns, so the memo must open its
        // menu without blocking.
        auto menuAt = [&](QPoint p) {
            QContextMenuEvent e(QContextMenuEvent::Mouse, p, w.view->mapToGlobal(p));
            QCoreApplication::sendEvent(w.view, &e);
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu;
        };
        auto names = [](QMenu* m) {
            QStringList out;
            // Separators are skipped, so only the two named actions are compared.
            for (QAction* a : m->actions())
                if (!a->isSeparator())
                    out << a->text();
            return out;
        };
        QMenu* menu = menuAt(w.at(1, 5));
        QVERIFY(menu);
        QCOMPARE(names(menu), (QStringList{QString::fromUtf8("Копировать"), QString::fromUtf8("Выделить всё")}));
        QAction* copy = menu->actions().constFirst();
        QAction* all = menu->actions().constLast();
        // With nothing selected, Copy is disabled and Select All is not.
        QVERIFY(!copy->isEnabled());
        QVERIFY(all->isEnabled());
        all->trigger();
        menu->close();
        // Waiting until no popup remains keeps the next menuAt from finding this menu.
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QVERIFY(w.memo->hasselection());

        // A right-click inside the text keeps the selection, so Copy is now enabled and copies the
        // whole log.
        menu = menuAt(w.at(0, 3));
        QVERIFY(menu);
        copy = menu->actions().constFirst();
        QVERIFY(copy->isEnabled());
        copy->trigger();
        menu->close();
        QCOMPARE(clip(), joined(Short));
        // Using the menu left the log's text unchanged.
        QCOMPARE(lines(w.form), Short);
    }

    void selectionKeptAsLinesArrive()
    {
        Window w;
        QTest::mouseClick(w.view, Qt::LeftButton, {}, w.at(3, 8));
        QTest::keySequence(w.memo, QKeySequence(QStringLiteral("Ctrl+Shift+End")));
        const QString before = w.copied();
        for (int i = 0; i < 20; ++i)
            w.form.log(QString::fromUtf8(" Ждите..."));
        QCOMPARE(w.copied(), before);
        // The view followed the log to its end meanwhile.
        QCOMPARE(w.memo->topline(), w.memo->verticalScrollBar()->maximum());
        // With five lines, the top would be 0 had the view not moved, so a top above 3 shows it
        // followed the log.
        QVERIFY(w.memo->topline() > 3);
    }

    void dragWhileLinesArriveKeepsTheView()
    {
        QStringList many;
        for (int i = 0; i < 100; ++i)
            many << QStringLiteral("line %1").arg(i);
        Window w(many);
        w.memo->scrolltoend();
        const qsizetype top = w.memo->topline();
        QCOMPARE(top, w.memo->verticalScrollBar()->maximum());
        // The button is held from here to the release, and lines arriving meanwhile must not
        // scroll the view.
        QTest::mousePress(w.view, Qt::LeftButton, {}, w.at(1, 0));
        QTest::mouseMove(w.view, w.at(2, 3));
        for (int i = 0; i < 5; ++i)
            w.form.log(QString::fromUtf8(" Ждите..."));
        QCOMPARE(w.memo->topline(), top);
        // Activation does not move it either.
        w.form.FormActive();
        QCOMPARE(w.memo->topline(), top);
        QTest::mouseMove(w.view, w.at(3, 7));
        QTest::mouseRelease(w.view, Qt::LeftButton, {}, w.at(3, 7));
        QCOMPARE(w.memo->topline(), top);
        // "line NN" is 7 characters long, so column 7 is the end of the line, and rows 1 to 3 are
        // lines top+1 to top+3.
        const QString expected = joined({many[top + 1], many[top + 2], many[top + 3]});
        QCOMPARE(w.copied(), expected);
        // Released: the next line brings the end into view again, the selection stays.
        w.form.log(QString::fromUtf8(" Ждите..."));
        QCOMPARE(w.memo->topline(), w.memo->verticalScrollBar()->maximum());
        QVERIFY(w.memo->topline() > top);
        QCOMPARE(w.copied(), expected);

        // Holding the scroll bar's thumb (at the bottom, above the down arrow) holds the view too.
        QScrollBar* bar = w.memo->verticalScrollBar();
        // At the end of the log the thumb sits at the bottom; this assumes the down arrow is as
        // tall as the bar is wide.
        const QPoint thumb(bar->width() / 2, bar->height() - bar->width() - 4);
        const qsizetype held = w.memo->topline();
        QTest::mousePress(bar, Qt::LeftButton, {}, thumb);
        QVERIFY(bar->isSliderDown());
        w.form.log(QString::fromUtf8(" Ждите..."));
        QCOMPARE(w.memo->topline(), held);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, thumb);
        w.form.log(QString::fromUtf8(" Ждите..."));
        QCOMPARE(w.memo->topline(), w.memo->verticalScrollBar()->maximum());
        QVERIFY(w.memo->topline() > held);
    }

    void dragPastTheEdgesScrolls()
    {
        QStringList many;
        for (int i = 0; i < 100; ++i)
            many << QStringLiteral("line %1").arg(i);
        Window w(many);
        const int h = w.view->height();
        QTest::mousePress(w.view, Qt::LeftButton, {}, w.at(1, 0));
        // Holding the mouse 10 pixels below the view keeps it scrolling; QTRY waits up to 10
        // seconds for 20 lines.
        QTest::mouseMove(w.view, QPoint(30, h + 10));
        QTRY_VERIFY_WITH_TIMEOUT(w.memo->topline() >= 20, 10000);
        QTest::mouseRelease(w.view, Qt::LeftButton, {}, QPoint(30, h + 10));
        const qsizetype stopped = w.memo->topline();
        QTest::qWait(200);
        // After the release, the top line stays where it was for the 200 ms wait.
        QCOMPARE(w.memo->topline(), stopped); // no scrolling once released
        const QStringList down = w.copied().split(QLatin1Char('\n'));
        QCOMPARE(down.first(), many[1]);
        QVERIFY2(down.size() > 20 && many.mid(1, down.size() - 1) == down.mid(0, down.size() - 1),
                 qPrintable(down.join(QLatin1Char('|'))));
        // It ends in the bottom line in view, where the mouse left it.
        QVERIFY(down.size() > stopped);
        // With lines starting at many[1], the last piece lies in many[down.size()], where the
        // mouse left it at x = 30.
        QVERIFY(many[down.size()].startsWith(down.last()) && !down.last().isEmpty());

        // And upwards from the end.
        w.memo->scrolltoend();
        const qsizetype end = w.memo->topline();
        QTest::mousePress(w.view, Qt::LeftButton, {}, w.at(2, 4));
        QTest::mouseMove(w.view, QPoint(30, -10));
        // Above the view the scrolling runs upward, toward the first line.
        QTRY_VERIFY_WITH_TIMEOUT(w.memo->topline() <= end - 20, 10000);
        QTest::mouseRelease(w.view, Qt::LeftButton, {}, QPoint(30, -10));
        const QStringList up = w.copied().split(QLatin1Char('\n'));
        // The press at row 2, column 4 becomes the selection's end when dragging upward.
        QCOMPARE(up.last(), many[end + 2].left(4));
        QVERIFY(up.size() > 20);
    }

    void selectionIsDrawnHighlighted()
    {
        QStringList words;
        for (int i = 0; i < 40; ++i)
            words << QStringLiteral("w%1").arg(i, 3, 10, QLatin1Char('0'));
        Window w({Short[0], Short[1], words.join(QLatin1Char(' ')), Short[3], Short[0], Short[1], Short[3], Short[0]});
        const int rh = w.rowheight();
        const int wide = w.memo->fontMetrics().horizontalAdvance(w.memo->line(2));
        QVERIFY(wide > w.view->width() && wide < 2 * w.view->width() - 100); // two rows
        QTest::mousePress(w.view, Qt::LeftButton, {}, w.at(1, 8));
        QTest::mouseMove(w.view, QPoint(w.view->width() / 2, 2 + 3 * rh + rh / 2)); // the wrapped line's second row
        QTest::mouseRelease(w.view, Qt::LeftButton, {}, QPoint(w.view->width() / 2, 2 + 3 * rh + rh / 2));
        const QImage shot = w.view->grab().toImage();
        // Screenshots go to the directory named by V2_PNG_DIR, or to the scratch path when it is
        // unset.
        const QString pngs = qEnvironmentVariable("V2_PNG_DIR", w.scratch.path());
        QDir().mkpath(pngs);
        w.form.grab().save(pngs + QStringLiteral("/log-selection.png"));

        const QColor highlight = w.memo->palette().color(QPalette::Highlight);
        // The columns of a row with the highlight in them.
        auto marked = [&](int row) {
            int n = 0;
            for (int x = 0; x < shot.width(); ++x) {
                bool any = false;
                for (int y = 2 + row * rh; y < 2 + (row + 1) * rh && !any; ++y)
                    any = shot.pixelColor(x, y) == highlight;
                n += any;
            }
            return n;
        };
        QCOMPARE(marked(0), 0);
        QVERIFY(marked(1) > 50);  // from "Контрольная" on
        QVERIFY(marked(2) > 300); // the wrapped line's first row, whole
        QVERIFY(marked(3) > 50);  // its second row, to the middle
        QVERIFY(marked(3) < marked(2));
        // Row 4 holds Short[3] and row 5 the next line, both after the selection's end.
        QCOMPARE(marked(4), 0);
        QCOMPARE(marked(5), 0);
    }
};

int main(int argc, char** argv)
{
    // app is built before the test object, and both get argc and argv, so command-line test
    // options reach qExec.
    Application app(argc, argv);
    TestMemo t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_memo.moc"
