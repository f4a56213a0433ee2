// SPDX-License-Identifier: Apache-2.0
#include "ChildProcess.h"

#include <QDir>
#include <QFile>

namespace velmora::test {

namespace {

// Runs a program as a child process whose standard output and error go straight into two files, so
// no pipe has to be drained and the text is read back from disk. The constructor only sets the
// process up; start() launches it, and can do so again once it has ended. Stopping or waiting
// counts a child that is not running as success. A log file that cannot be opened reads as empty.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

ChildProcess::ChildProcess(QString program, QStringList arguments, QString workingDir,
                           QString logStem)
    : m_outPath(QDir(workingDir).filePath(logStem + QStringLiteral(".out")))
    , m_errPath(QDir(workingDir).filePath(logStem + QStringLiteral(".err")))
{
    m_process.setProgram(std::move(program));
    m_process.setArguments(std::move(arguments));
    m_process.setWorkingDirectory(workingDir);
    m_process.setStandardOutputFile(m_outPath, QIODevice::Append);
    m_process.setStandardErrorFile(m_errPath, QIODevice::Append);
}

ChildProcess::~ChildProcess()
{
    if (running()) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

bool ChildProcess::start()
{
    m_process.start();
    return m_process.waitForStarted(30000);
}

bool ChildProcess::running() const
{
    return m_process.state() != QProcess::NotRunning;
}

QByteArray ChildProcess::output() const
{
    return ReadAll(m_outPath);
}

QByteArray ChildProcess::errors() const
{
    return ReadAll(m_errPath);
}

bool ChildProcess::kill(int waitMs)
{
    if (!running())
        return true;
    m_process.kill();
    return m_process.waitForFinished(waitMs);
}

bool ChildProcess::terminate(int waitMs)
{
    if (!running())
        return true;
    m_process.terminate();
    return m_process.waitForFinished(waitMs);
}

bool ChildProcess::waitForFinished(int waitMs)
{
    // QProcess::waitForFinished() returns false for a process that has already ended, so that case
    // is answered first.
    return !running() || m_process.waitForFinished(waitMs);
}

} // namespace velmora::test
