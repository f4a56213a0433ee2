#include "core/Errors.h"
#include "core/FileText.h"
#include "support/TempDir.h"

#include <QDir>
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
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(full)))
            << e.message().toStdString();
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
