// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace velmora::test {

// One of the built programs as a subprocess of the test. Its output goes to files beside the
// test's other files (appended across restarts, so a failing test can show all of it), and it is
// killed when the guard goes, however the test ended.
class ChildProcess
{
public:
    ChildProcess(QString program, QStringList arguments, QString workingDir, QString logStem);
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Starts (again); false when it cannot be started.
    [[nodiscard]] bool start();
    [[nodiscard]] bool running() const;
    // What it printed so far, over all its starts.
    [[nodiscard]] QByteArray output() const;
    [[nodiscard]] QByteArray errors() const;
    // SIGKILL or SIGTERM, then waiting at most waitMs for the end; false when it did not end.
    bool kill(int waitMs = 10000);
    bool terminate(int waitMs = 30000);
    // Waits for it to end by itself without running the caller's event loop.
    bool waitForFinished(int waitMs);
    [[nodiscard]] qint64 pid() const { return m_process.processId(); }
    [[nodiscard]] int exitCode() const { return m_process.exitCode(); }
    [[nodiscard]] QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }

private:
    QProcess m_process;
    QString m_outPath;
    QString m_errPath;
};

} // namespace velmora::test
