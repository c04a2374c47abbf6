/*
 * Shows a building's units in a fixed-size dialog, one table row per unit in the order of the
 * building's [units], each with the state its record gives, and runs the selected unit's
 * commissioning through a DialogCommissioner. The commissioner passes the routine's progress to
 * the window and its stop requests from the window's upload state. refresh rebuilds the rows
 * together with the parallel lists states and readable, which enable and the choice of the next
 * row read by row index. running lasts for a whole commissioning: while it is set, every button is
 * disabled and Esc or a close becomes a stop request. After each commissioning the line is
 * released, the rows are read again and the selection moves on. TForm1::opensite loads the
 * building and its shared plan first, so a building that cannot be taken never opens the dialog.
 */
#include "settings/siteform.h"
#include "settings/commission.h"
#include "settings/report.h"
#include "sound/uploadlistenerform.h"
#include "ui/applicationform.h"
#include "ui/controlsform.h"
#include "ui/filedialogform.h"
#include "ui/unit1.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QTableWidget>

namespace {

// The dialog's fixed size; every widget is laid out from it, e.g. the labels and the table span
// Width - 16 = 696 pixels between 8-pixel margins.
constexpr int Width = 712;
constexpr int Height = 330;

// The window's side of the routine: the conversation in the activity log and an upload on the
// window's progress bar, exactly as the window's own upload shows them; the step under way in
// the dialog.  Esc or a close (of the dialog or the window) leaves its request in the window's
// upload state, seen between exchanges.
class DialogCommissioner : public site::Commissioner {
public:
    // Holds references only: the window, the dialog, the label and the unit must outlive it, which
    // they do because commissionselected keeps it on its stack for the one call to
    // site::commission.
    DialogCommissioner(TForm1& f, QWidget& dialog, QLabel& status, const site::Unit& unit)
        : form(f), dialog_(dialog), status_(status), unit_(unit), transfer(f)
    {
    }

    // These calls go to the UploadListener unchanged, so the log and the progress bar look as they
    // do for the window's own upload.
    void note(const QString& text) override { transfer.note(text); }
    void plain(const QString& text) override { transfer.plain(text); }
    void filestart(quint32 blocks) override { transfer.filestart(blocks); }
    void blockdone(quint32 done, quint32 blocks) override { transfer.blockdone(done, blocks); }
    QString stopasked() override { return transfer.stopasked(); }

    void stepstart(site::Step step) override
    {
        // E.g. "Блок 3: <the step's name>..." in the dialog's status line while that step runs.
        status_.setText(QStringLiteral("Блок %1: %2...").arg(unit_.number).arg(site::stepname(step)));
    }

    bool sameunit(const site::Unit& unit, const site::Unit& other) override
    {
        // Asked when the unit on the line holds the settings of another unit already done; true
        // only for Yes, whose label is replaced along with No's.
        QMessageBox box(QMessageBox::Question, apptitle(),
                        QStringLiteral("Блок на линии хранит настройки блока %1 (адрес %2, зона %3), который уже "
                                       "выполнен: похоже, его подключили снова.\n\nНастроить этот блок как блок %4 "
                                       "(адрес %5, зона %6)?")
                            .arg(other.number).arg(other.address).arg(other.zone)
                            .arg(unit.number).arg(unit.address).arg(unit.zone),
                        QMessageBox::Yes | QMessageBox::No, &dialog_);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
        box.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
        // The safe answer is the one Enter gives: a unit done is not overwritten by mistake.
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }

    QString stopnow() override
    {
        // The dialog and the window see Esc and a close only here and between two blocks.
        QCoreApplication::processEvents();
        // Empty text lets the routine go on; otherwise the reason, which the window's closeAfter
        // chooses between a closing program and an operator's stop.
        if (!form.upload.cancel)
            return {};
        return form.upload.closeAfter ? QStringLiteral("программа закрывается") : QStringLiteral("остановлено оператором");
    }

private:
    TForm1& form;
    QWidget& dialog_;
    QLabel& status_;
    const site::Unit& unit_;
    // Built from the window, so the conversation lands in the window's log and progress bar.
    UploadListener transfer;
};

// A read-only item: selectable and enabled but never editable, left-aligned unless told otherwise;
// setItem hands it to the table.
QTableWidgetItem* cell(const QString& text, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(align);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

// A path as the platform writes it, e.g. with backslashes on Windows.
QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

// The building and the plan are held by value, so the dialog no longer depends on the caller's
// objects once it is built.
SiteForm::SiteForm(TForm1& f, const site::Site& site, const site::Plan& p)
    : QDialog(&f), form(f), building(site), plan(p)
{
    setObjectName(QStringLiteral("SiteForm"));
    setWindowTitle(QStringLiteral("Объект"));
    setFont(f.font());
    setPalette(f.palette());
    setAutoFillBackground(true);
    setFixedSize(Width, Height);

    // With no title in the file, the heading is the building's name: the file's name less its last
    // extension.
    auto* title = controls::label(this, building.title.isEmpty() ? building.name() : building.title, 8, 8);
    title->setObjectName(QStringLiteral("SiteTitle"));
    title->setFont(controls::titlefont());
    title->setGeometry(8, 8, Width - 16, 15);
    auto* file = controls::label(this, QStringLiteral("Файл объекта: ") + shown(building.path), 8, 28);
    file->setObjectName(QStringLiteral("SiteFile"));
    file->setGeometry(8, 28, Width - 16, 14);

    // Row index is used directly as an index into building.units, states and readable, so rows
    // must never be sorted or reordered.
    table = new QTableWidget(int(building.units.size()), Columns, this);
    table->setObjectName(QStringLiteral("Units"));
    table->setGeometry(8, 48, Width - 16, 214);
    table->setHorizontalHeaderLabels({QStringLiteral("№"), QStringLiteral("Адрес"), QStringLiteral("Зона"),
                                      QStringLiteral("Место"), QStringLiteral("Состояние"),
                                      QStringLiteral("Дата выполнения"), QStringLiteral("Отличия от плана")});
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(19);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    QHeaderView* header = table->horizontalHeader();
    header->setHighlightSections(false);
    // Differences, the last column, takes whatever width the fixed widths below leave.
    header->setStretchLastSection(true);
    for (const auto& [column, width] : {std::pair{Number, 34}, {Address, 48}, {Zone, 42}, {Place, 170}, {State, 124}, {DoneAt, 112}})
        table->setColumnWidth(column, width);

    status = controls::label(this, QString(), 8, 268);
    status->setObjectName(QStringLiteral("SiteState"));
    status->setGeometry(8, 268, Width - 16, 14);

    // The buttons' top: 330 - 33 = 297, which leaves 8 pixels under their 25-pixel height.
    const int y = Height - 33;
    commission = controls::button(this, QStringLiteral("Настроить блок"), 8, y, 120, 25);
    commission->setObjectName(QStringLiteral("Commission"));
    openunit = controls::button(this, QStringLiteral("Открыть файл блока"), 136, y, 130, 25);
    openunit->setObjectName(QStringLiteral("OpenUnitFile"));
    report = controls::button(this, QStringLiteral("Сохранить отчёт..."), 274, y, 130, 25);
    report->setObjectName(QStringLiteral("SaveSiteReport"));
    closing = controls::button(this, QStringLiteral("Закрыть"), Width - 8 - 100, y, 100, 25);
    closing->setObjectName(QStringLiteral("CloseSite"));
    // None becomes Enter's button merely by having focus.
    for (QPushButton* b : {commission, openunit, report, closing})
        b->setAutoDefault(false);

    connect(commission, &QPushButton::clicked, this, [this] { handle([this] { commissionselected(); }); });
    connect(openunit, &QPushButton::clicked, this, [this] { handle([this] { openselected(); }); });
    connect(report, &QPushButton::clicked, this, [this] { handle([this] { savereport(); }); });
    connect(closing, &QPushButton::clicked, this, &SiteForm::reject);
    // A change of selection only re-evaluates which buttons may be used.
    connect(table, &QTableWidget::itemSelectionChanged, this, [this] { enable(); });

    // Must run first: the choice of row below reads states, which refresh fills.
    refresh();
    // The first unit still to do is the likely next one.
    int row = 0;
    while (row < states.size() && states[row] != site::State::NotDone)
        ++row;
    // With states Done, Differs, NotDone the loop stops at row 2; when no unit is NotDone, row
    // reaches states.size() and the first row is chosen.
    table->selectRow(row < states.size() ? row : 0);
    status->setText(QStringLiteral("Выберите блок, подключите его к порту, выбранному в окне программы, и нажмите "
                                   "\"Настроить блок\"."));
    enable();
}

int SiteForm::selectedrow() const
{
    const QList<QTableWidgetItem*> items = table->selectedItems();
    // With single-row selection, the row of any selected item is the selected row.
    return items.isEmpty() ? -1 : items.constFirst()->row();
}

const site::Unit* SiteForm::selected() const
{
    const int row = selectedrow();
    // Points into this dialog's own copy of the units, valid while the dialog lives.
    return row < 0 ? nullptr : &building.units[row];
}

void SiteForm::refresh()
{
    // Both lists are rebuilt from empty, one entry appended per row, so their indices stay aligned
    // with the table.
    states.clear();
    readable.clear();
    for (int row = 0; row < building.units.size(); ++row) {
        const site::Unit& u = building.units[row];
        QString state, at, differences;
        QColor colour = palette().color(QPalette::Text);
        site::State s = site::State::NotDone;
        bool taken = true;
        try {
            const site::Status st = site::status(building, plan, u);
            s = st.state;
            state = site::statename(s);
            // A date is shown only for Done or Differs and only when read_at is valid.
            if (s != site::State::NotDone && st.readAt.isValid())
                at = st.readAt.toString(QStringLiteral("dd.MM.yyyy hh:mm"));
            differences = st.differences.join(QStringLiteral("; "));
            if (s == site::State::Done)
                colour = QColor(0x00, 0x70, 0x00);
            else if (s == site::State::Differs)
                colour = QColor(0xB0, 0x00, 0x00);
        } catch (const v2::Error& e) {
            // Not this unit's state, nor a reason to hide the others': said in its row.
            taken = false;
            state = QStringLiteral("запись не читается");
            differences = e.message();
            colour = QColor(0xB0, 0x00, 0x00);
        }
        // A refused record stays NotDone in states with false in readable: it can still be
        // commissioned but not opened.
        states.append(s);
        readable.append(taken);
        // setItem replaces the row's previous item, so repeated refreshes do not pile items up.
        table->setItem(row, Number, cell(QString::number(u.number), Qt::AlignRight | Qt::AlignVCenter));
        table->setItem(row, Address, cell(QString::number(u.address), Qt::AlignRight | Qt::AlignVCenter));
        table->setItem(row, Zone, cell(QString::number(u.zone), Qt::AlignRight | Qt::AlignVCenter));
        table->setItem(row, Place, cell(u.place));
        table->item(row, Place)->setToolTip(u.place);
        table->setItem(row, State, cell(state));
        table->item(row, State)->setForeground(colour);
        table->setItem(row, DoneAt, cell(at));
        table->setItem(row, Differences, cell(differences));
        table->item(row, Differences)->setToolTip(differences);
    }
}

void SiteForm::enable()
{
    const int row = selectedrow();
    // Commissioning needs only a selection; opening also needs a record that exists and was read.
    commission->setEnabled(!running && row >= 0);
    // A unit not done has no record to open.
    openunit->setEnabled(!running && row >= 0 && readable.value(row) && states.value(row) != site::State::NotDone);
    report->setEnabled(!running);
    closing->setEnabled(!running);
}

void SiteForm::reject()
{
    if (!running) {
        QDialog::reject();
        return;
    }
    // While running, Esc only sets the window's cancel flag, which stopnow reads; the dialog stays
    // open after the routine stops.
    form.upload.cancel = true;
}

void SiteForm::closeEvent(QCloseEvent* e)
{
    if (!running) {
        QDialog::closeEvent(e);
        return;
    }
    form.upload.cancel = true;
    // The close is ignored for now; closeAfter makes commissionselected close the dialog once the
    // routine returns.
    closeAfter = true;
    e->ignore();
}

void SiteForm::commissionselected()
{
    const site::Unit* chosen = selected();
    if (!chosen || running)
        return;
    // A copy that the commissioner refers to and the outcome text reads throughout the routine.
    const site::Unit unit = *chosen;
    // The unit is on the port the window's "Подключить" would use; with none chosen there is no
    // line to talk on.
    const int port = form.ComboBox1->currentIndex();
    if (port < 0) {
        QMessageBox box(QMessageBox::Warning, apptitle(),
                        QStringLiteral("Не выбран COM-порт. Выберите в окне программы порт, к которому подключён "
                                       "блок, и нажмите \"Настроить блок\" снова."),
                        QMessageBox::Ok, this);
        box.exec();
        return;
    }

    // From here until running is cleared, every button is disabled; closeAfter from an earlier run
    // is cleared.
    running = true;
    closeAfter = false;
    enable();
    // Paired with releaseline on both paths below: the exception's and the result's.
    form.holdline();
    DialogCommissioner with(form, *this, *status, unit);
    site::Result result;
    try {
        result = site::commission(building, plan, unit, port, with);
    } catch (...) {
        // Refused before anything was sent: the line is given back as it was.
        running = false;
        form.releaseline(true);
        enable();
        // The exception goes on to the caller with the dialog usable again.
        throw;
    }
    running = false;
    const QString outcome = site::outcometext(unit, result);
    form.log(QStringLiteral(" ") + outcome);
    // Read before the line is released; either close request closes the dialog at the end.
    const bool windowcloses = form.upload.closeAfter;
    // The unit read last, as after "Читать"; after the routine's "Z" the window is not connected.
    form.releaseline(!result.broken, [&] {
        if (result.reading)
            form.showreading(*result.reading);
    });
    // Re-read before moving on, so the row just done is no longer NotDone.
    refresh();
    status->setText(outcome);
    // Only the rows after the current one are searched: with rows 0 and 3 NotDone and row 1 just
    // done, row 3 is chosen; after any other kind of result, the same row stays selected.
    if (result.kind == site::Result::Done || result.kind == site::Result::Differs) {
        // On to the next unit still to do, if any after this one.
        for (int row = selectedrow() + 1; row < states.size(); ++row)
            if (states[row] == site::State::NotDone) {
                table->selectRow(row);
                break;
            }
    }
    enable();
    if (windowcloses || closeAfter)
        QDialog::reject();
}

void SiteForm::openselected()
{
    const site::Unit* unit = selected();
    if (!unit)
        return;
    // The unit's record, <building>-units/unit-N.ini, goes into the window's controls.
    form.loadsettings(building.unitfile(unit->number));
}

void SiteForm::savereport()
{
    // Starts in the building's folder with <building's name>.pdf proposed; an empty path means the
    // operator cancelled.
    const QString path = askpath(this, {true, QStringLiteral("Отчёты PDF (*.pdf)"), QStringLiteral("pdf"),
                                        QStringLiteral("SaveSiteReportDialog"), building.name() + QStringLiteral(".pdf"),
                                        QFileInfo(building.path).absolutePath()});
    if (path.isEmpty())
        return;
    // Every unit in the building's order, those not done listed as such; a record that cannot
    // be taken refuses the report, naming it.
    QStringList files;
    QString refusal;
    // Only the first refusal is kept; if there is one, nothing is written and its message is
    // raised.
    const QList<site::Entry> listed = site::listing(building, plan, files, [&](const QString& message) {
        if (refusal.isEmpty())
            refusal = message;
    });
    if (!refusal.isEmpty())
        throw v2::Error(v2::Kind::Input, refusal);
    QList<report::Unit> units;
    for (const QString& f : files)
        units.append(report::takefile(f));
    // Unlike the dialog's heading, the title falls back to the report's default, not to the
    // building's name.
    report::savepdf(path, units, building.title.isEmpty() ? report::defaulttitle() : building.title,
                    QDateTime::currentDateTime(), listed);
    form.log(QStringLiteral(" Отчёт сохранён в файл ") + shown(path));
}

void TForm1::opensite()
{
    const QString path = askpath(this, {false, QStringLiteral("Файлы объекта (*.ini)"), QStringLiteral("ini"),
                                        QStringLiteral("OpenSiteDialog"), {}, {}});
    if (path.isEmpty())
        return;
    // A building that cannot be taken is refused here, before its dialog opens.
    const site::Site building = site::load(path);
    // Computed once and reused for every row's state and every commissioning.
    const site::Plan plan = site::plan(building);
    log(QStringLiteral(" Объект загружен из файла ") + shown(path));
    // Modal: exec returns only when the dialog closes.
    SiteForm dialog(*this, building, plan);
    dialog.exec();
}
