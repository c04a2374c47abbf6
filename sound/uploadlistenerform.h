#pragma once
// The window's side of a transfer of sound: the activity log, the progress bar and the window's
// events between two blocks, and the request to stop that Esc or a close of the window leaves in
// the window's upload state.  An upload from the window uses it; so does any routine that
// uploads on the window's behalf.
#include "ui/listenerform.h"

// The block counter is shared by the files of one upload; it goes back to 0 only when it
// reaches the file's step, and the bar advances once a step.
class UploadListener : public FormListener {
public:
    using FormListener::FormListener;

    void filestart(quint32 blocks) override;
    void blockdone(quint32 done, quint32 blocks) override;
    QString stopasked() override;

private:
    quint32 counter = 0;
    quint32 step = 0;
};
