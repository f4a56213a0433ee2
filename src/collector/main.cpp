// SPDX-License-Identifier: Apache-2.0
// velmora-collector: every station's passages from the broker, stored once in a folder per
// station.
#include "collector/Collector.h"
#include "collector/StationName.h"

#include <QFile>
#include <QStringList>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <optional>

using namespace velmora;

namespace {

// Turns the command line into a Collector::Config and runs one Collector with it until a signal
// asks it to stop. main answers --help and --version before Parse, so they work without the
// required options. Parse checks the options and hands back only the name of the password file,
// which main then reads into the config. Bad usage ends with status 2; otherwise the exit status
// is what Collector::run returns. The signal handler and the collector share nothing but
// stopRequested.
constexpr const char *Usage
    = "Usage: velmora-collector --host HOST [--port PORT] --out DIR [--prefix velmora]\n"
      "                         [--client-id ID] [--user USER --password-file FILE]\n"
      "                         [--tls [--ca-file FILE]]\n";

constexpr const char *Help
    = "Subscribes to PREFIX/+/passages on the MQTT broker at HOST and stores every station's\n"
      "passages once, each as the passage line the station's hourly file holds, in\n"
      "DIR/STATION/yyyymmdd_hh0000.txt (the hour of the passage's own time). After each sync it\n"
      "publishes, retained, PREFIX/STATION/stored: the seq up to which the station may forget\n"
      "its passages. Runs until SIGTERM or SIGINT.\n"
      "\n"
      "  --host HOST           the broker\n"
      "  --port PORT           its port (default 1883, with --tls 8883)\n"
      "  --out DIR             the folder of the station folders (made when missing)\n"
      "  --prefix PREFIX       the stations' topic prefix (default velmora)\n"
      "  --client-id ID        the collector's client id; the broker keeps its session under\n"
      "                        it while it is away (default velmora-collector)\n"
      "  --user USER           the broker user\n"
      "  --password-file FILE  the user's password: the first line of FILE\n"
      "  --tls                 TLS, the broker checked against --ca-file or the system's CAs\n"
      "  --ca-file FILE        the CA certificate that vouches for the broker\n"
      "  --help                this text\n"
      "  --version             the version\n"
      "\n"
      "Exit status:\n"
      "  0  stopped by SIGTERM or SIGINT, everything received stored\n"
      "  1  DIR or its files cannot be used\n"
      "  2  bad usage, or the password file cannot be read\n"
      "  3  the broker refused the connection (user, password, client id) or the subscription\n";

// At namespace scope because a signal handler gets no argument of ours, and atomic because the
// signal can arrive at any point of the run.
std::atomic<bool> stopRequested {false};

void RequestStop(int)
{
    // Only an atomic store: printing, allocating or locking is not allowed in a handler that may
    // have interrupted the same work.
    stopRequested.store(true);
}

// Returns the exit status, so that main can report and leave in one statement.
int UsageError(const QString &text)
{
    std::fprintf(stderr, "velmora-collector: %s\n%s", qPrintable(text), Usage);
    return 2;
}

// Nothing means the file could not be opened; an empty file gives an empty text instead.
std::optional<QString> FirstLine(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray line = f.readLine();
    // Takes off LF and CR LF alike; blanks at the end stay, as they may belong to the password.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

// The value of an option at args[i], moving i past it; nothing when it is missing.
std::optional<QString> ValueOf(const QStringList &args, qsizetype &i)
{
    // A missing value leaves i where it is.
    if (i + 1 >= args.size())
        return std::nullopt;
    return args[++i];
}

// Fills the config; an error text for bad usage.
std::optional<QString> Parse(const QStringList &args, Collector::Config &c, QString &passwordFile)
{
    // Kept apart from the config until all arguments are read, because the default depends on
    // --tls, which may come after --port or not at all.
    std::optional<int> port;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        // The options that take a text share one path through this pointer. It is null for --tls
        // and --port, handled before it is used, and for unknown arguments. An option given twice
        // keeps its last value.
        QString *target = a == "--host" ? &c.host
            : a == "--out"              ? &c.folder
            : a == "--prefix"           ? &c.prefix
            : a == "--client-id"        ? &c.clientId
            : a == "--user"             ? &c.user
            : a == "--password-file"    ? &passwordFile
            : a == "--ca-file"          ? &c.caFile
                                        : nullptr;
        if (a == "--tls") {
            c.tls = true;
        } else if (a == "--port") {
            bool ok = false;
            const auto v = ValueOf(args, i);
            // A missing value leaves ok false, so the next test catches it together with text that
            // is no number and with numbers outside 1 to 65535.
            port = v ? v->toInt(&ok) : 0;
            if (!ok || *port < 1 || *port > 65535)
                return QStringLiteral("--port needs a port number");
        } else if (!target) {
            // Must come before the branch that writes through target.
            return QStringLiteral("unknown argument \"%1\"").arg(a);
        } else if (const auto v = ValueOf(args, i)) {
            *target = *v;
        } else {
            return QStringLiteral("%1 needs a value").arg(a);
        }
    }
    // "--tls" alone gives 8883, "--port 1884 --tls" gives 1884.
    c.port = port.value_or(c.tls ? 8883 : 1883);
    // Checked after the loop, so the order of the options does not matter; an empty value counts
    // as missing.
    if (c.host.isEmpty() || c.folder.isEmpty())
        return QStringLiteral("--host and --out are needed");
    // The limits of a station name apply here too: at most 64 characters and no "." in front. A
    // client id left at its default goes through the same check.
    if (!IsPlainName(c.clientId))
        return QStringLiteral("the client id may hold letters, digits, \"-\", \"_\" and \".\"");
    // "+" and "#" are MQTT wildcards, which a topic to publish on may not hold. A "/" at either
    // end would add an empty topic level; one inside, as in "site/north", is fine.
    if (c.prefix.isEmpty() || c.prefix.contains('+') || c.prefix.contains('#')
        || c.prefix.startsWith('/') || c.prefix.endsWith('/'))
        return QStringLiteral("the prefix is one or more topic levels without \"+\" or \"#\"");
    return std::nullopt;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.contains(QStringLiteral("--help"))) {
        std::printf("%s\n%s", Usage, Help);
        return 0;
    }
    if (args.contains(QStringLiteral("--version"))) {
        std::printf("velmora-collector %s\n", VELMORA_VERSION);
        return 0;
    }
    Collector::Config config;
    QString passwordFile;
    if (const auto error = Parse(args, config, passwordFile))
        return UsageError(*error);
    // Without the option the name is empty and the config's password stays as it was.
    if (!passwordFile.isEmpty()) {
        const auto password = FirstLine(passwordFile);
        if (!password)
            return UsageError(
                QStringLiteral("cannot read the password file \"%1\"").arg(passwordFile));
        config.password = *password;
    }
    struct sigaction action
    {
    };
    // The flags stay 0, so SA_RESTART is off: a blocking call that the signal interrupts can
    // return with EINTR instead of resuming.
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    // Installed before the collector is built, so a signal during its construction sets the flag
    // instead of killing the process.
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    Collector collector(config);
    return collector.run(stopRequested);
}
