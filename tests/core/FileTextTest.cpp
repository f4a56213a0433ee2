// SPDX-License-Identifier: Apache-2.0
#include "core/Errors.h"
#include "core/FileText.h"
#include "support/TempDir.h"

#include <QDir>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

using namespace velmora;

TEST(FileText, BytesOfAnyEncodingSurviveDecodeAndEncode)
{
    const QByteArray samples[] = {
        QByteArray("plain ascii"),
        QByteArray("Z\xc3\xbcrich"),                 // valid UTF-8
        QByteArray("M\xfcller \xe9t\xe9"),           // Latin-1, not UTF-8
        QByteArray("\xc3(\xa0\xa1\xff\xfe\xed\xa0\x80"), // broken sequences, encoded surrogate
        QByteArray("\xf0\x9f\x8f\x81 flag"),         // 4-byte sequence
        QByteArray("cut \xe2\x82"),                  // truncated at the end
    };
    for (const QByteArray &bytes : samples)
        EXPECT_EQ(EncodeFileText(DecodeFileBytes(bytes)), bytes) << bytes.toHex().constData();
    EXPECT_EQ(DecodeFileBytes("Z\xc3\xbcrich"), QStringLiteral("Z\u00fcrich"));
}

// Each kind of character against runs of ASCII on either side, at the start and at the end.
TEST(FileText, EncodingKeepsEveryCharacterBetweenRunsOfAscii)
{
    const auto u16 = [](std::initializer_list<char16_t> units) {
        QString s;
        for (char16_t u : units)
            s.append(QChar(u));
        return s;
    };
    const struct
    {
        QString text;
        QByteArray bytes;
    } cases[] = {
        {QString(), QByteArray()},
        {QStringLiteral("0001\t2021.03.03\t14:37:00.125"), "0001\t2021.03.03\t14:37:00.125"},
        {u16({'a', 'b', 0xDCE9, 'c', 'd'}), "ab\xe9" "cd"},         // a kept byte
        {u16({0xDC80, 'x'}), "\x80x"},                               // kept byte first
        {u16({'x', 0xDCFF}), "x\xff"},                               // kept byte last
        {u16({0x00FC, 'x', 0x00E9}), "\xc3\xbcx\xc3\xa9"},           // two-byte UTF-8
        {u16({0x7F, 0x80, 'q'}), "\x7f\xc2\x80q"},                      // either side of ASCII's end
        {u16({'g', 'o', ' ', 0xD83C, 0xDFC1}), "go \xf0\x9f\x8f\x81"}, // a surrogate pair
        {u16({'a', 0xD83C, 'b'}), "a?b"},                            // a lone surrogate
        {u16({0xDCC3, 0xDCBC, 0x20AC, 'z'}), "\xc3\xbc\xe2\x82\xacz"},
    };
    QStringList lines;
    QByteArray joined;
    for (const auto &c : cases) {
        EXPECT_EQ(EncodeFileText(c.text), c.bytes) << c.bytes.toHex().constData();
        lines << c.text;
        joined += c.bytes + "\r\n";
    }
    // The hour's file is the lines one after another, each with its CR LF, empty ones too.
    EXPECT_EQ(JoinCrLf(lines), joined);
}

TEST(FileText, WriteReplacesTheWholeFileAndReadsBack)
{
    test::TempDir dir;
    WriteFileAtomically(QStringLiteral("f.txt"), JoinCrLf({"a", "b\xc3\xa9"}));
    WriteFileAtomically(QStringLiteral("f.txt"), JoinCrLf({"x"}));
    EXPECT_EQ(dir.read("f.txt"), QByteArray("x\r\n"));
    EXPECT_EQ(ReadTextFile(QStringLiteral("f.txt")), QStringLiteral("x\r\n"));
    WriteFileAtomically(QStringLiteral("f.txt"), JoinCrLf({}));
    EXPECT_EQ(dir.read("f.txt"), QByteArray());
}

TEST(FileText, FailuresNameTheFullFileName)
{
    test::TempDir dir;
    QDir(dir.path()).mkdir("folder");
    const QString full = QDir(dir.path()).filePath("folder");
    try {
        WriteFileAtomically(QStringLiteral("folder"), "x");
        FAIL() << "a folder in the file's place was replaced";
    } catch (const VelmoraError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot create file \"%1\". %2")
                                   .arg(full, QString::fromLocal8Bit(std::strerror(EISDIR))));
    }
    try {
        (void) ReadTextFile(QStringLiteral("missing.txt"));
        FAIL() << "a missing file was read";
    } catch (const VelmoraError &e) {
        EXPECT_TRUE(e.message().startsWith(
            QStringLiteral("Cannot open file \"%1\". ").arg(QDir(dir.path()).filePath("missing.txt"))));
    }
    EXPECT_TRUE(QFileInfo(full).isDir());
}
