// SPDX-License-Identifier: Apache-2.0
// A station for the collector's tests, headless: the real publisher with keep_until_stored, fed
// with passage lines that it first appends to its own lines file, synced, as the program's
// journal holds them; at a start, the lines of that file go to the publisher again (the outbox
// keeps each id once), as the program's journal recovery hands them over. It gives its passages
// at a steady pace, then ends once the collector's mark covers every one.
//
// velmora-test-station PORT STATION COUNT INTERVAL_MS RESEND_AFTER_S
#include "broker/MqttPublisher.h"
#include "broker/PassageMessage.h"
#include "broker/StationStatus.h"
#include "core/FileText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QThread>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace velmora;

namespace {

const QString LinesFile = QStringLiteral("lines.txt");

QStringList GivenLines()
{
    QFile f(LinesFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    const QByteArray bytes = f.readAll();
    const qsizetype whole = bytes.lastIndexOf("\r\n");
    for (const QByteArray &line : bytes.left(whole < 0 ? 0 : whole).split('\n'))
        lines << DecodeFileBytes(line.endsWith('\r') ? line.chopped(1) : line);
    return whole < 0 ? QStringList() : lines;
}

void AppendSynced(const QString &line)
{
    const int fd = ::open("lines.txt", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    const QByteArray bytes = EncodeFileText(line) + "\r\n";
    if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size()
        || ::fdatasync(fd) != 0) {
        std::perror("lines.txt");
        std::exit(1);
    }
    ::close(fd);
}

QString NewLine(int number, const QString &station)
{
    const QDateTime now = QDateTime::currentDateTime();
    return QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7")
        .arg(number)
        .arg(now.toString(QStringLiteral("yyyy.MM.dd")),
             now.toString(QStringLiteral("HH:mm:ss.zzz")))
        .arg(number % 8 + 1)
        .arg(211 + number % 300)
        .arg(QStringLiteral("0001-%1").arg(number % 50, 10, 10, QLatin1Char('0')),
             station + QStringLiteral(" runner"));
}

Outbox::Entry EntryOf(const QString &station, const QString &line)
{
    return {PassageId(station, line), PassageJson(station, line).value_or(QByteArray()), 0};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s PORT STATION COUNT INTERVAL_MS RESEND_AFTER_S\n", argv[0]);
        return 2;
    }
    BrokerSettings b;
    b.host = QStringLiteral("127.0.0.1");
    b.port = std::atoi(argv[1]);
    b.station = QString::fromUtf8(argv[2]);
    b.prefix = QStringLiteral("test");
    b.user = QStringLiteral("station");
    b.password = QStringLiteral("right-horse-battery");
    b.keepUntilStored = true;
    const int count = std::atoi(argv[3]);
    const int intervalMs = std::atoi(argv[4]);

    const QStringList given = GivenLines();
    std::vector<Outbox::Entry> restored;
    for (const QString &line : given)
        restored.push_back(EntryOf(b.station, line));
    MqttPublisher publisher({b, QDir::current().absoluteFilePath(Outbox::FileName),
                             OfflineStatus(b.station), std::chrono::seconds(std::atoi(argv[5]))});
    publisher.start(restored);
    for (int n = int(given.size()) + 1; n <= count; ++n) {
        const QString line = NewLine(n, b.station);
        AppendSynced(line);
        publisher.add(EntryOf(b.station, line));
        QThread::msleep(intervalMs);
    }
    std::printf("given %d\n", count);
    std::fflush(stdout);
    while (publisher.state().pending > 0)
        QThread::msleep(50);
    std::printf("all stored\n");
    return 0;
}
