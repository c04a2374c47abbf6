/*
 * Runs a program as a child process to its end and collects its exit code, both output streams and
 * whether it crashed. runchild() starts the child, hands the running process to `during`, then
 * waits up to the timeout and kills the child if it is still running. foreground() builds options
 * whose child-side hook first gives the child default Ctrl+C, SIGTERM and SIGHUP handling, then
 * calls the caller's own hook.
 */
#include "tests/support/child.h"

#include <csignal>

namespace fixture {

Run runchild(const QString& program, const QStringList& args, const ChildOptions& o)
{
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.setProcessEnvironment(o.env);
    if (!o.cwd.isEmpty())
        p.setWorkingDirectory(o.cwd);
    if (o.modifier)
        p.setChildProcessModifier(o.modifier);
    p.start();
    Run r;
    // A child that does not start within ten seconds leaves code at -1, with err naming the
    // program.
    if (!p.waitForStarted(10000)) {
        r.err = "did not start: " + program.toUtf8();
        return r;
    }
    if (o.during)
        o.during(p);
    // waitForFinished() is false for a program that has already ended (`during` may have
    // waited for it): only one still running has not finished.
    if (p.state() != QProcess::NotRunning && !p.waitForFinished(o.timeout)) {
        // Waiting again after the kill reaps the child before its stderr is read; code stays -1.
        p.kill();
        p.waitForFinished();
        r.err = "did not finish: " + p.readAllStandardError();
        return r;
    }
    r.crashed = p.exitStatus() != QProcess::NormalExit;
    r.code = r.crashed ? -2 : p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err += p.readAllStandardError();
    return r;
}

void asforeground()
{
    sigset_t stops;
    sigemptyset(&stops);
    // An ignored disposition and a blocked mask both survive exec, so both are undone for these
    // three signals.
    for (int signo : {SIGINT, SIGTERM, SIGHUP}) {
        ::signal(signo, SIG_DFL);
        sigaddset(&stops, signo);
    }
    ::sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

ChildOptions foreground(const std::function<void(QProcess&)>& during, const std::function<void()>& modifier)
{
    ChildOptions o;
    o.during = during;
    // The caller's modifier is captured by value, so the lambda can still call it after
    // foreground() returns.
    o.modifier = [modifier] {
        asforeground();
        if (modifier)
            modifier();
    };
    return o;
}

} // namespace fixture
