#pragma once
// The building's dialog, from the background's context menu: the building's units and their
// states, each unit commissioned through the port chosen in the window, a unit's record loaded
// into the window's controls, and the building's report.  Modal: while a unit is commissioned,
// nothing else in the window may use the line.
#include "settings/site.h"

#include <QDialog>
#include <QList>

class QCloseEvent;
class QLabel;
class QPushButton;
class QTableWidget;
class TForm1;

class SiteForm : public QDialog {
    Q_OBJECT
public:
    SiteForm(TForm1& form, const site::Site& building, const site::Plan& plan);

    // Columns of the table of units.
    enum Column { Number, Address, Zone, Place, State, DoneAt, Differences, Columns };

    // Esc and a close of the dialog while a unit is commissioned ask it to stop between two
    // exchanges; a close then closes the dialog once it has stopped.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    TForm1& form;
    const site::Site building;
    const site::Plan plan;
    // Each unit's state as its record says, in the order of the table; false where the record
    // could not be taken.
    QList<site::State> states;
    QList<bool> readable;
    bool running = false;
    bool closeAfter = false;

    QTableWidget* table = nullptr;
    QLabel* status = nullptr;
    QPushButton *commission = nullptr, *openunit = nullptr, *report = nullptr, *closing = nullptr;

    int selectedrow() const; // -1: none
    const site::Unit* selected() const;
    void refresh();
    void enable();
    void commissionselected();
    void openselected();
    void savereport();
};
