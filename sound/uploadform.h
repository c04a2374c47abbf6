#pragma once
// Where a running upload of the voice messages or the siren sound stands.  The window owns one;
// the upload's handlers change it, and the window's other parts read it to keep off the line
// while a transfer holds it.
class UploadForm {
public:
    bool running = false;         // an upload is running
    bool cancel = false;          // Esc or a close asked it to stop at the next block
    bool closeAfter = false;      // the window was closed during the upload
    bool timerWasRunning = false; // the poll timer paused for the upload

    // A transfer takes the line; whether the poll timer was running is kept for its end.
    void start(bool timerActive)
    {
        running = true;
        cancel = false;
        closeAfter = false;
        timerWasRunning = timerActive;
    }

    // A close of the window during the transfer: stop at the next block, then close.
    void askclose()
    {
        cancel = true;
        closeAfter = true;
    }

    // The transfer is over, however it ended.
    void clear()
    {
        running = false;
        cancel = false;
        closeAfter = false;
        timerWasRunning = false;
    }
};
