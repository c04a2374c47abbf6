/*
 * A scrolling view of a LogLines log that draws only the lines from the scroll bar's value
 * downward, wraps long lines with QTextLayout, and lets the user select and copy text with mouse
 * and keys. The scroll bar counts whole log lines, not pixels: updaterange measures back from the
 * end to find the highest top line that still fills the view. A selection is an anchor and a
 * cursor position (line, column); painting and copying order the two, so a selection can run
 * either way. Mouse input goes through hit and dragto, with a timer that scrolls while the mouse
 * is past an edge; keys go through moved and then ensurevisible.
 */
#include "ui/memoform.h"
#include "ui/codepage.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <limits>
#include <utility>

namespace {
// Blank pixels kept round the text; widths and heights lose twice this, one margin for each side.
constexpr int Margin = 2;

// The closing separator carries a line feed of its own; it is drawn as a break in the line.
QString displaytext(QString t)
{
    // The replacement is one character for one, so a column in the layout is still the same column
    // of the log line.
    t.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return t;
}

// Lays out one log line at `width`; returns its height.
int layoutline(QTextLayout& layout, int width, int leading)
{
    QTextOption opt;
    // Breaking anywhere is the fallback, so a run with no word break still fits the width.
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    qreal y = 0;
    // Rows are created until the layout runs out of text, each placed below the one before and
    // `leading` apart.
    for (;;) {
        QTextLine l = layout.createLine();
        if (!l.isValid())
            break;
        l.setLineWidth(width);
        l.setPosition(QPointF(0, y));
        y += l.height() + leading;
    }
    layout.endLayout();
    // Rounded to whole pixels and never below 1, so every line takes some room in the height sums.
    return qMax(1, int(y + 0.5));
}
} // namespace

LogMemo::LogMemo(QWidget* parent) : QAbstractScrollArea(parent)
{
    // Always shown, because its range follows the line count. There is no horizontal bar, because
    // lines wrap to the width.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    // One step is one log line.
    verticalScrollBar()->setSingleStep(1);
    // The value is the top line, so every change of it must repaint.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(),
            [this] { viewport()->update(); });
}

int LogMemo::textwidth() const
{
    // At least 10 pixels, so a tiny view still gets a positive wrap width.
    return qMax(10, viewport()->width() - 2 * Margin);
}

int LogMemo::lineheight(qsizetype i, int width) const
{
    const QString s = lines_.line(i);
    const QFontMetrics fm(font());
    // Most log lines are short: no layout needed when they fit.
    if (!s.contains(QLatin1Char('\n')) && fm.horizontalAdvance(s) <= width)
        return fm.height();
    // Only a line with a break, or one wider than `width`, is laid out to count its wrapped rows.
    QTextLayout layout(displaytext(s), font());
    return layoutline(layout, width, 0);
}

void LogMemo::updaterange()
{
    // The last top line that still fills the view: count back from the end.
    const int h = viewport()->height() - 2 * Margin;
    const int w = textwidth();
    // This starts past the last line and takes lines back while they fit. The first line is always
    // taken, even if it is taller than the view. For example, with 100 usable pixels and 20-pixel
    // lines, five lines fit and top ends at count() - 5.
    qsizetype top = lines_.count();
    int used = 0;
    while (top > 0) {
        const int lh = lineheight(top - 1, w);
        if (used + lh > h && top < lines_.count())
            break;
        used += lh;
        --top;
    }
    QScrollBar* bar = verticalScrollBar();
    // The scroll bar holds an int, so a longer log is clamped to the largest int.
    const int maxtop = int(qMin<qsizetype>(top, std::numeric_limits<int>::max()));
    const int visible = int(lines_.count() - top);
    bar->setRange(0, maxtop);
    // The page is the number of lines that fit at the end, and at least 1.
    bar->setPageStep(qMax(1, visible));
}

qsizetype LogMemo::topline() const
{
    // The scroll bar's value is the index of the first line drawn.
    return verticalScrollBar()->value();
}

void LogMemo::scrolltoend()
{
    // The range is refreshed first, so the maximum covers the line just added. The view holds
    // still while the user drags a selection or holds the slider.
    updaterange();
    if (!dragging_ && !verticalScrollBar()->isSliderDown())
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    viewport()->update();
}

void LogMemo::add(const QString& line)
{
    lines_.add(line);
    scrolltoend();
}

void LogMemo::removelast()
{
    lines_.removelast();
    // A position past the new end would point into the removed line, so each end of the selection
    // is pulled back to the end.
    if (endpos() < anchor_)
        anchor_ = endpos();
    if (endpos() < cursor_)
        cursor_ = endpos();
    updaterange();
    viewport()->update();
}

void LogMemo::clear()
{
    lines_.clear();
    select({}, {});
    // With nothing placed, the next selection key starts from the top line in view rather than
    // from an old position.
    placed_ = false;
    updaterange();
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

void LogMemo::settext(QString text)
{
    lines_.settext(std::move(text));
    select({}, {});
    placed_ = false;
    updaterange();
    viewport()->update();
}

void LogMemo::setlines(LogLines lines)
{
    // The log is taken whole, including any history file it keeps open.
    lines_ = std::move(lines);
    select({}, {});
    placed_ = false;
    updaterange();
    viewport()->update();
}

void LogMemo::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::Text));
    const int w = textwidth();
    const int h = viewport()->height();
    const QFontMetrics fm(font());
    // The selection in line order, whichever way it was made.
    const LogPos a = std::min(anchor_, cursor_);
    const LogPos b = std::max(anchor_, cursor_);
    QTextLayout::FormatRange selected;
    selected.format.setBackground(palette().brush(QPalette::Highlight));
    selected.format.setForeground(palette().brush(QPalette::HighlightedText));
    int y = Margin;
    // Drawing stops once the bottom of the view is passed; lines further down are never read.
    for (qsizetype i = topline(); i < lines_.count() && y < h; ++i) {
        const QString s = lines_.line(i);
        // The part of this line in the selection; a selected line break shows past its end.
        qsizetype from = 0, to = 0;
        if (a != b && i >= a.line && i <= b.line) {
            from = i == a.line ? a.col : 0;
            to = (i == b.line ? b.col : s.size() + 1);
        }
        // These are the same conditions as lineheight's short cut, so drawn heights and hit's
        // measurements agree.
        const bool simple = !s.contains(QLatin1Char('\n')) && fm.horizontalAdvance(s) <= w;
        // An unselected line that fits on one row is drawn as plain text, with no layout.
        if (simple && to <= from) {
            p.drawText(Margin, y + fm.ascent(), s);
            y += fm.height();
            continue;
        }
        QTextLayout layout(displaytext(s), font());
        const int lh = layoutline(layout, w, 0);
        QList<QTextLayout::FormatRange> ranges;
        if (to > from) {
            selected.start = int(from);
            selected.length = int(to - from);
            ranges << selected;
        }
        layout.draw(&p, QPointF(Margin, y), ranges);
        // A selected simple line still advances by the font height, as lineheight measures it.
        y += simple ? fm.height() : lh;
    }
}

void LogMemo::resizeEvent(QResizeEvent* e)
{
    // Whether the view was at the end is taken before the new size changes the range, so a view at
    // the end stays at the end.
    const bool atend = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    QAbstractScrollArea::resizeEvent(e);
    updaterange();
    if (atend)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

bool LogMemo::viewportEvent(QEvent* e)
{
    // A new font changes every line's height, so the range is measured again.
    if (e->type() == QEvent::FontChange)
        updaterange();
    return QAbstractScrollArea::viewportEvent(e);
}

// ---- Selection and copying

LogPos LogMemo::endpos() const
{
    const qsizetype n = count();
    // The position just after the last character of the last line; an empty log gives a default
    // position.
    return n == 0 ? LogPos{} : LogPos{n - 1, lines_.length(n - 1)};
}

int LogMemo::laidout(qsizetype i, QTextLayout& layout) const
{
    // The same text, font and width that painting uses, so rows and columns match the screen.
    layout.setText(displaytext(lines_.line(i)));
    layout.setFont(font());
    return layoutline(layout, textwidth(), 0);
}

LogPos LogMemo::hit(QPoint p, bool onchar) const
{
    const qsizetype n = count();
    if (n == 0)
        return {};
    // Down from the top line as the lines are drawn; a point above the text falls on the top
    // line, one below the last line on the end of the log.
    const int w = textwidth();
    qsizetype i = topline();
    int y = Margin;
    for (;;) {
        if (i >= n)
            return endpos();
        const int lh = lineheight(i, w);
        if (p.y() < y + lh)
            break;
        y += lh;
        ++i;
    }
    QTextLayout layout;
    laidout(i, layout);
    // Finds the row of the line that holds the point, measured from the line's top. A point below
    // every row takes the last row.
    QTextLine row = layout.lineAt(layout.lineCount() - 1);
    for (int k = 0; k < layout.lineCount(); ++k) {
        const QTextLine r = layout.lineAt(k);
        if (p.y() - y < r.y() + r.height()) {
            row = r;
            break;
        }
    }
    // x is measured from the margin. With onchar set, the position is the character under the
    // point rather than the nearest gap, which word selection needs.
    return {i, row.xToCursor(p.x() - Margin, onchar ? QTextLine::CursorOnCharacter : QTextLine::CursorBetweenCharacters)};
}

void LogMemo::unitat(LogPos at, Unit unit, LogPos* from, LogPos* to) const
{
    // For lines, the unit is the whole line, from column 0 to its length; an empty log gives an
    // empty range.
    const qsizetype len = count() == 0 ? 0 : lines_.length(at.line);
    *from = {at.line, 0};
    *to = {at.line, len};
    if (unit != Unit::Words || len == 0)
        return;
    // The word (or the run of spaces or the punctuation) on the character at `at`.
    const QString text = lines_.line(at.line);
    // A position at the end of the line looks at its last character; for example, column 10 of a
    // 10-character line looks at column 9.
    const qsizetype c = std::min(at.col, len - 1);
    QTextBoundaryFinder f(QTextBoundaryFinder::Word, text);
    f.setPosition(c);
    // At a boundary the word starts at c itself; otherwise it starts at the boundary before c.
    const qsizetype start = f.isAtBoundary() ? c : f.toPreviousBoundary();
    f.setPosition(c);
    const qsizetype end = f.toNextBoundary();
    // A search that finds no boundary gives -1, so the line's start or end is used instead.
    from->col = start < 0 ? 0 : start;
    to->col = end < 0 ? len : end;
}

LogPos LogMemo::moved(LogPos c, Move m)
{
    const qsizetype n = count();
    const qsizetype len = lines_.length(c.line);
    QTextLayout layout;
    laidout(c.line, layout);
    // This is the layout row holding the column. Where none is found, the last row is used.
    QTextLine row = layout.lineForTextPosition(int(c.col));
    if (!row.isValid())
        row = layout.lineAt(layout.lineCount() - 1);
    const bool vertical = m == Move::Up || m == Move::Down;
    // goalx_ keeps the x of the column a vertical move started from, so a run of Up or Down keys
    // stays in one column across short rows.
    if (vertical && goalx_ < 0)
        goalx_ = int(row.cursorToX(int(c.col)));
    switch (m) {
    case Move::Left:
        // At column 0, Left goes to the end of the line before; at (0,0) it stays put.
        if (c.col > 0)
            return {c.line, layout.previousCursorPosition(int(c.col))};
        return c.line > 0 ? LogPos{c.line - 1, lines_.length(c.line - 1)} : c;
    case Move::Right:
        if (c.col < len)
            return {c.line, layout.nextCursorPosition(int(c.col))};
        return c.line + 1 < n ? LogPos{c.line + 1, 0} : c;
    case Move::WordLeft:
        if (c.col > 0)
            return {c.line, layout.previousCursorPosition(int(c.col), QTextLayout::SkipWords)};
        return c.line > 0 ? LogPos{c.line - 1, lines_.length(c.line - 1)} : c;
    case Move::WordRight:
        if (c.col < len)
            return {c.line, layout.nextCursorPosition(int(c.col), QTextLayout::SkipWords)};
        return c.line + 1 < n ? LogPos{c.line + 1, 0} : c;
    case Move::RowStart:
        return {c.line, row.textStart()};
    case Move::RowEnd: {
        // The end of a wrapped row is the start of the next: stay before the space it broke at.
        qsizetype e = row.textStart() + row.textLength();
        // For example, with rows "hello " and "world", the first row ends at column 5, before the
        // space, not at 6.
        if (row.lineNumber() + 1 < layout.lineCount() && e > row.textStart() && layout.text().at(e - 1).isSpace())
            --e;
        return {c.line, e};
    }
    case Move::Up:
        if (row.lineNumber() > 0)
            return {c.line, layout.lineAt(row.lineNumber() - 1).xToCursor(goalx_)};
        if (c.line == 0)
            return {0, 0};
        {
            QTextLayout above;
            laidout(c.line - 1, above);
            return {c.line - 1, above.lineAt(above.lineCount() - 1).xToCursor(goalx_)};
        }
    case Move::Down:
        if (row.lineNumber() + 1 < layout.lineCount())
            return {c.line, layout.lineAt(row.lineNumber() + 1).xToCursor(goalx_)};
        // Down from the last row of the last line goes to the end of the log.
        if (c.line + 1 >= n)
            return endpos();
        {
            QTextLayout below;
            laidout(c.line + 1, below);
            return {c.line + 1, below.lineAt(0).xToCursor(goalx_)};
        }
    case Move::Start:
        return {0, 0};
    case Move::End:
        return endpos();
    case Move::PageUp:
    case Move::PageDown:
        // Page moves are built from repeated Up and Down moves in keyPressEvent; here they leave
        // the position unchanged.
        break;
    }
    return c;
}

void LogMemo::ensurevisible(LogPos c)
{
    QScrollBar* bar = verticalScrollBar();
    const qsizetype top = topline();
    // A line above the view becomes the top line.
    if (c.line < top) {
        bar->setValue(int(c.line));
        return;
    }
    const int h = viewport()->height() - 2 * Margin;
    const int w = textwidth();
    // No line is lower than the font's height, so a line further down than that many is out
    // of view without measuring the lines between.
    if (c.line - top <= h / qMax(1, QFontMetrics(font()).height())) {
        // Sums the heights from the top line down to the cursor's line; if they fit in the view,
        // nothing scrolls.
        int used = 0;
        for (qsizetype i = top; i <= c.line; ++i)
            used += lineheight(i, w);
        if (used <= h)
            return;
    }
    // Brought into view as the last line.
    qsizetype t = c.line;
    int used = lineheight(t, w);
    while (t > 0) {
        const int lh = lineheight(t - 1, w);
        if (used + lh > h)
            break;
        used += lh;
        --t;
    }
    // Lines above are taken while they fit, as in updaterange, and the top is kept within the
    // bar's maximum.
    bar->setValue(int(qMin<qsizetype>(t, bar->maximum())));
}

void LogMemo::select(LogPos anchor, LogPos cursor)
{
    anchor_ = anchor;
    cursor_ = cursor;
    // Marks that a position exists, which Shift+click and the selection keys build on.
    placed_ = true;
    viewport()->update();
}

QString LogMemo::selectedtext() const
{
    const LogPos a = std::min(anchor_, cursor_);
    const LogPos b = std::max(anchor_, cursor_);
    // Lines in the copy are joined by the code page's line break.
    return lines_.text(a.line, a.col, b.line, b.col, codepage::linebreak());
}

void LogMemo::selectall()
{
    select({}, endpos());
}

void LogMemo::copy()
{
    if (hasselection())
        QGuiApplication::clipboard()->setText(selectedtext());
}

void LogMemo::setselectionclipboard() const
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // This fills the primary selection on platforms that have one; elsewhere it does nothing.
    if (hasselection() && clipboard->supportsSelection())
        clipboard->setText(selectedtext(), QClipboard::Selection);
}

QMenu* LogMemo::createcontextmenu()
{
    auto* menu = new QMenu(this);
    QAction* copying = menu->addAction(QString::fromUtf8("Копировать"), this, &LogMemo::copy);
    copying->setShortcut(QKeySequence::Copy);
    // Actions are enabled from the state at the moment the menu is built.
    copying->setEnabled(hasselection());
    menu->addSeparator();
    QAction* all = menu->addAction(QString::fromUtf8("Выделить всё"), this, &LogMemo::selectall);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(count() > 0);
    return menu;
}

void LogMemo::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu* menu = createcontextmenu();
    // popup returns at once, so the menu deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

namespace {
bool iscopy(QKeyEvent* e)
{
    // Ctrl+Insert also counts as copy, with the keypad modifier ignored, whatever the platform's
    // Copy sequence is.
    return e->matches(QKeySequence::Copy)
        || (e->key() == Qt::Key_Insert && (e->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier);
}

// A standard selection key and its Move, with the Move held as an int.
struct KeyMove {
    QKeySequence::StandardKey key;
    int move;
};
} // namespace

bool LogMemo::event(QEvent* e)
{
    // The window's own shortcuts must not take the keys the log answers.
    if (e->type() == QEvent::ShortcutOverride) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (iscopy(k) || k->matches(QKeySequence::SelectAll)) {
            // Accepting the override makes the key arrive here as a key press instead of firing a
            // window shortcut.
            k->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

void LogMemo::keyPressEvent(QKeyEvent* e)
{
    if (iscopy(e)) {
        copy();
        e->accept();
        return;
    }
    if (e->matches(QKeySequence::SelectAll)) {
        selectall();
        e->accept();
        return;
    }
    // Every key here is a selecting key: only the cursor moves, and the anchor stays, so the
    // selection grows or shrinks from it.
    static const KeyMove keys[] = {
        {QKeySequence::SelectPreviousChar, int(Move::Left)},
        {QKeySequence::SelectNextChar, int(Move::Right)},
        {QKeySequence::SelectPreviousWord, int(Move::WordLeft)},
        {QKeySequence::SelectNextWord, int(Move::WordRight)},
        {QKeySequence::SelectPreviousLine, int(Move::Up)},
        {QKeySequence::SelectNextLine, int(Move::Down)},
        {QKeySequence::SelectStartOfLine, int(Move::RowStart)},
        {QKeySequence::SelectEndOfLine, int(Move::RowEnd)},
        {QKeySequence::SelectStartOfDocument, int(Move::Start)},
        {QKeySequence::SelectEndOfDocument, int(Move::End)},
        {QKeySequence::SelectPreviousPage, int(Move::PageUp)},
        {QKeySequence::SelectNextPage, int(Move::PageDown)},
    };
    for (const KeyMove& k : keys) {
        if (!e->matches(k.key))
            continue;
        e->accept();
        // The key is still taken on an empty log, so it does nothing else.
        if (count() == 0)
            return;
        if (!placed_) {
            // Nothing clicked yet: the selection starts at the top of what is in view.
            anchor_ = cursor_ = {topline(), 0};
            placed_ = true;
        }
        const Move m = Move(k.move);
        LogPos c = cursor_;
        if (m == Move::PageUp || m == Move::PageDown) {
            // A page of rows, and the view a page with it, as a text area does.
            const int rows = qMax(1, (viewport()->height() - 2 * Margin) / qMax(1, QFontMetrics(font()).height()));
            verticalScrollBar()->triggerAction(m == Move::PageUp ? QAbstractSlider::SliderPageStepSub
                                                                 : QAbstractSlider::SliderPageStepAdd);
            for (int r = 0; r < rows; ++r)
                c = moved(c, m == Move::PageUp ? Move::Up : Move::Down);
        } else {
            // Any move other than Up or Down clears the remembered column.
            if (m != Move::Up && m != Move::Down)
                goalx_ = -1;
            c = moved(c, m);
        }
        cursor_ = c;
        // After the move, the cursor's line is scrolled into view.
        ensurevisible(c);
        viewport()->update();
        return;
    }
    // Plain Home and End scroll the view to the top or the end and leave the selection alone.
    if (e->modifiers() == Qt::NoModifier && (e->key() == Qt::Key_Home || e->key() == Qt::Key_End)) {
        verticalScrollBar()->triggerAction(e->key() == Qt::Key_Home ? QAbstractSlider::SliderToMinimum
                                                                   : QAbstractSlider::SliderToMaximum);
        e->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(e);
}

// A left press starts a selection by the mouse: the view holds still until the button is let go.
QPoint LogMemo::startdrag(QMouseEvent* e)
{
    e->accept();
    const QPoint p = e->position().toPoint();
    dragging_ = true;
    mouse_ = p;
    // Cleared, so the next Up or Down measures from the new cursor.
    goalx_ = -1;
    return p;
}

void LogMemo::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    const QPoint p = startdrag(e);
    unit_ = Unit::Chars;
    if (count() == 0)
        return;
    const LogPos at = hit(p);
    // A press soon after a double click, and close to where it was, is the third click of a triple
    // click.
    if (doubleclicked_.isValid() && !doubleclicked_.hasExpired(QApplication::doubleClickInterval())
        && (p - doubleclickat_).manhattanLength() < QApplication::startDragDistance()) {
        // The third click of a triple click: the whole line.
        doubleclicked_.invalidate();
        unit_ = Unit::Lines;
        unitat(at, unit_, &unitfrom_, &unitto_);
        select(unitfrom_, unitto_);
        return;
    }
    // Shift+click extends from the existing anchor, but only once a position has been placed.
    if ((e->modifiers() & Qt::ShiftModifier) && placed_)
        select(anchor_, at);
    else
        select(at, at);
}

void LogMemo::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(e);
        return;
    }
    const QPoint p = startdrag(e);
    // The time and place are kept so that mousePressEvent can spot a third click.
    doubleclicked_.start();
    doubleclickat_ = p;
    if (count() == 0)
        return;
    unit_ = Unit::Words;
    unitat(hit(p, true), unit_, &unitfrom_, &unitto_);
    select(unitfrom_, unitto_);
}

void LogMemo::dragto(QPoint p)
{
    mouse_ = p;
    if (count() == 0)
        return;
    // Past the top or bottom edge the selection follows the view as it scrolls, along the
    // line at that edge.
    const LogPos at = hit(QPoint(p.x(), qBound(0, p.y(), viewport()->height() - 1)), unit_ == Unit::Words);
    // By characters, the anchor stays and the cursor follows the mouse.
    if (unit_ == Unit::Chars) {
        select(anchor_, at);
        return;
    }
    LogPos from, to;
    unitat(at, unit_, &from, &to);
    // By words or lines, the selection grows by whole units. Dragging before the first unit
    // anchors at its end, so the first unit stays selected; dragging after it runs from its start
    // to the furthest unit end.
    if (from < unitfrom_)
        select(unitto_, from);
    else
        select(unitfrom_, std::max(to, unitto_));
}

void LogMemo::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging_) {
        QAbstractScrollArea::mouseMoveEvent(e);
        return;
    }
    e->accept();
    if (!(e->buttons() & Qt::LeftButton)) {
        // A release outside the view may never reach this widget, so a move with the button up
        // ends the drag.
        enddrag(); // the release went elsewhere
        return;
    }
    const QPoint p = e->position().toPoint();
    dragto(p);
    // Above or below the view, a 50 ms timer scrolls; back inside, the timer stops.
    if (p.y() < 0 || p.y() >= viewport()->height()) {
        if (!autoscroll_.isActive())
            autoscroll_.start(50, this);
    } else {
        autoscroll_.stop();
    }
}

void LogMemo::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !dragging_) {
        QAbstractScrollArea::mouseReleaseEvent(e);
        return;
    }
    e->accept();
    enddrag();
    // Only a finished drag sets the primary selection.
    setselectionclipboard();
}

void LogMemo::enddrag()
{
    dragging_ = false;
    autoscroll_.stop();
}

void LogMemo::focusOutEvent(QFocusEvent* e)
{
    // A box that took the focus in the middle of a drag also takes its release.
    if (e->reason() != Qt::PopupFocusReason)
        enddrag();
    QAbstractScrollArea::focusOutEvent(e);
}

void LogMemo::timerEvent(QTimerEvent* e)
{
    if (e->timerId() != autoscroll_.timerId()) {
        QAbstractScrollArea::timerEvent(e);
        return;
    }
    if (!dragging_) {
        autoscroll_.stop();
        return;
    }
    // Faster the further the mouse is past the edge.
    const int fh = qMax(1, QFontMetrics(font()).height());
    const int past = mouse_.y() < 0 ? -mouse_.y() : mouse_.y() - viewport()->height() + 1;
    // For example, with a 16-pixel font and the mouse 40 pixels past the edge, the step is 1 + 40
    // / 32 = 2 lines a tick.
    const int step = 1 + qMax(0, past) / (2 * fh);
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + (mouse_.y() < 0 ? -step : step));
    // The selection is extended to the line now at the edge.
    dragto(mouse_);
}
