// SPDX-License-Identifier: Apache-2.0
#include "storage/IniFile.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Fixes how IniFile reads values and how little it disturbs a file when it writes one. The tests
// build it from raw bytes, then either look keys up with value() or call setValue() and compare
// toBytes() byte for byte, so line endings, blanks and odd bytes count too. A lookup tells a key
// with an empty value from a missing one, and show() keeps that difference visible in a failure
// message.
std::string show(const std::optional<QString> &v)
{
    return v ? "\"" + v->toStdString() + "\"" : std::string("(missing)");
}

} // namespace

TEST(IniFile, ReadsKeysTheWayTheFileWritesThem)
{
    // One buffer holds all the oddities, and their order matters: the key after "[broken" still
    // belongs to Ports, while the later [ports] is a second block, whose key must not be found. A
    // line is split at its first equals sign, so "list = a=b.txt" gives "a=b.txt".
    const IniFile ini(QByteArray("top=before any section\r\n"
                                 "  [ Ports ]  trailing text\r\n"
                                 " Baud Rate \t=\t 57600 \r\n"
                                 "list = a=b.txt\r\n"
                                 "empty=\r\n"
                                 "quoted=\"x y\"\r\n"
                                 "; hidden=1\r\n"
                                 "  # hashed=1\r\n"
                                 "dup=first\r\n"
                                 "DUP=second\r\n"
                                 "no equals sign\r\n"
                                 "[broken\r\n"
                                 "after=broken header\r\n"
                                 "[ports]\r\n"
                                 "second=block\r\n"
                                 "[other]\r\n"
                                 "baud rate=1\r\n"));
    struct Case
    {
        const char *section;
        const char *key;
        // nullopt means the key must not be found; an empty QString means it is there without a
        // value.
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"ports", "BAUD RATE", QStringLiteral("57600")},
        {"Ports", "list", QStringLiteral("a=b.txt")},
        {"Ports", "empty", QString()},
        {"Ports", "quoted", QStringLiteral("\"x y\"")},
        {"Ports", "; hidden", std::nullopt},
        {"Ports", "# hashed", std::nullopt},
        {"Ports", "dup", QStringLiteral("first")},
        {"Ports", "after", QStringLiteral("broken header")}, // "[broken" is no header
        {"Ports", "second", std::nullopt}, // a repeated section is not used
        {"Ports", "top", std::nullopt},
        {"", "top", std::nullopt},
        {"other", "Baud Rate", QStringLiteral("1")},
        {"missing", "x", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto got = ini.value(QString::fromLatin1(c.section), QString::fromLatin1(c.key));
        EXPECT_EQ(got, c.expected) << c.section << "/" << c.key << ": " << show(got);
    }
    EXPECT_TRUE(ini.value(QStringLiteral("Ports"), QStringLiteral("empty")).has_value());
}

TEST(IniFile, WriteChangesOnlyItsOwnLineAndKeepsTheFilesLineEnding)
{
    struct Case
    {
        const char *name;
        QByteArray before;
        const char *section;
        const char *key;
        const char *value;
        QByteArray after;
    };
    // Blanks before a value survive a replacement and those after it do not: "Key =  old  "
    // becomes "Key =  new". A new key or section takes the file's own line ending, and a last line
    // without a break gets one first, so "a=1" and what follows cannot run together.
    const Case cases[] = {
        {"replace keeps key spelling and blanks before the value",
         "; c\r\n[S]\r\n  Key =  old  \r\nz=1\r\n", "s", "KEY", "new",
         "; c\r\n[S]\r\n  Key =  new\r\nz=1\r\n"},
        {"replace the first of repeated keys", "[S]\nk=1\nk=2\n", "S", "k", "3", "[S]\nk=3\nk=2\n"},
        {"add after the section's last line, before the blank lines", "[S]\r\na=1\r\n\r\n[T]\r\n",
         "S", "b", "2", "[S]\r\na=1\r\nb=2\r\n\r\n[T]\r\n"},
        {"add to an empty section", "[S]\n[T]\n", "S", "b", "2", "[S]\nb=2\n[T]\n"},
        {"add a section to an LF file", "[S]\na=1\n", "T", "b", "2", "[S]\na=1\n\n[T]\nb=2\n"},
        {"add a section to a CR LF file whose last line has no break", "[S]\r\na=1", "T", "b", "2",
         "[S]\r\na=1\r\n\r\n[T]\r\nb=2\r\n"},
        {"add to a file of CR line endings", "[S]\ra=1\r", "S", "b", "2", "[S]\ra=1\rb=2\r"},
        {"a new file uses LF", "", "S", "b", "2", "[S]\nb=2\n"},
        {"a comment that looks like the key is left alone", "[S]\n;k=1\n", "S", "k", "2",
         "[S]\n;k=1\nk=2\n"},
        {"bytes that are not UTF-8 stay", "[S]\n; M\xfcller\nk=\xe9\n", "S", "k", "\xc3\xa9",
         "[S]\n; M\xfcller\nk=\xc3\xa9\n"},
    };
    for (const Case &c : cases) {
        IniFile ini(c.before);
        ini.setValue(QString::fromLatin1(c.section), QString::fromLatin1(c.key),
                     QString::fromUtf8(c.value));
        EXPECT_EQ(ini.toBytes(), c.after) << c.name << "\n got: " << ini.toBytes().toStdString();
    }
}

TEST(IniFile, UnchangedFileComesBackByteForByte)
{
    static const char raw[] = "\xef\xbb\xbf[a]\r\n; mixed endings, NUL \0 and junk\n"
                              "k = v\r\r\n\n  x\t\r\n[b]no-break-at-end";
    // The length is passed because the text holds a NUL, at which a plain C string would end; the
    // 1 taken off is the literal's own terminator.
    const QByteArray bytes(raw, sizeof raw - 1);
    const IniFile ini(bytes);
    EXPECT_EQ(ini.toBytes(), bytes);
    // The section is found although a byte order mark stands before its bracket.
    EXPECT_EQ(ini.value(QStringLiteral("A"), QStringLiteral("K")), QStringLiteral("v"));
}
