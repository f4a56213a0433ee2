#include "PassageJournal.h"

#include "PassageLogWriter.h"
#include "core/Errors.h"
#include "core/FileText.h"
#include "core/TextConversion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

namespace velmora {

PassageJournal::PassageJournal(AppState &state, const Clock &clock)
    : m_state(state)
    , m_clock(clock)
    , m_path(QDir::current().absoluteFilePath(FileName))
{}

PassageJournal::~PassageJournal()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool PassageJournal::ensureOpen()
{
    if (m_fd >= 0)
        return true;
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                  0644);
    if (m_fd < 0) {
        m_error = QStringLiteral("Cannot create file \"%1\". %2")
                      .arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // The journal's own name must survive a power cut too.
    const int dir = ::open(QFile::encodeName(QFileInfo(m_path).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void PassageJournal::passageRecorded(const QString &line) noexcept
{
    try {
        if (!ensureOpen())
            return;
        // The file the next flush would write this line to.
        const QString target = m_state.logFileName.isEmpty()
                                   ? PassageLogWriter::HourFileName(m_clock.now())
                                   : m_state.logFileName;
        const QByteArray record = EncodeFileText(target) + '\t' + EncodeFileText(line) + '\n';
        qsizetype done = 0;
        while (done < record.size()) {
            const ssize_t n = ::write(m_fd, record.constData() + done,
                                      static_cast<size_t>(record.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw std::runtime_error(std::strerror(errno));
            done += n;
        }
        if (::fdatasync(m_fd) != 0)
            throw std::runtime_error(std::strerror(errno));
        m_errorReported = false;
    } catch (const std::exception &e) {
        m_error = QStringLiteral("Cannot create file \"%1\". %2")
                      .arg(m_path, QString::fromLocal8Bit(e.what()));
    }
}

void PassageJournal::clear() noexcept
{
    if (m_fd >= 0) {
        if (::ftruncate(m_fd, 0) == 0)
            ::fdatasync(m_fd);
        return;
    }
    QFile::resize(m_path, 0);
}

QString PassageJournal::takeError()
{
    if (m_error.isEmpty() || m_errorReported)
        return {};
    // Reported once per failure streak: a failing disk must not raise a box every passage.
    m_errorReported = true;
    return std::exchange(m_error, QString());
}

void PassageJournal::Recover()
{
    QFile file(m_path);
    if (!file.exists() || file.size() == 0)
        return;
    if (!file.open(QIODevice::ReadOnly))
        throw VelmoraError::cannotOpen(m_path, file.errorString());
    QByteArray bytes = file.readAll();
    file.close();
    // A record cut short by the crash was never complete; it is not a passage to restore.
    const qsizetype end = bytes.lastIndexOf('\n');
    bytes.truncate(end + 1);

    QStringList targets;
    QHash<QString, QStringList> lines;
    for (const QByteArray &record : bytes.split('\n')) {
        const qsizetype tab = record.indexOf('\t');
        if (tab <= 0)
            continue;
        const QString target = DecodeFileBytes(record.left(tab));
        if (target.contains(QLatin1Char('/')))
            continue; // only bare names of this folder
        if (!lines.contains(target))
            targets << target;
        lines[target] << DecodeFileBytes(record.mid(tab + 1));
    }
    for (const QString &target : targets) {
        QStringList content;
        if (QFileInfo::exists(target))
            content = SplitLines(ReadTextFile(target));
        const QSet<QString> present(content.cbegin(), content.cend());
        bool added = false;
        for (const QString &line : lines.value(target)) {
            if (!present.contains(line)) {
                content << line;
                added = true;
            }
        }
        if (added)
            WriteFileAtomically(target, JoinCrLf(content));
    }
    clear();
}

} // namespace velmora
