// The version-information reader: its rules on hand-made blobs, the ELF section reader
// on damaged files, and the information the build really puts into the three programs.
#include "ElfSection.h"
#include "VersionBlob.h"
#include "VersionInfo.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds version data with one translation (language 0x0407, code page 1252, that is 0x04E4,
// giving the table key "040704E4") and strings in both the German and the 040904E4 tables.
// ProductVersion is added only for a non-null argument: German(QString()) has no entry, while
// German("") has an empty one.
TVersionData German(const QString &productVersion)
{
    TVersionData d;
    d.FixedFileVersion = {1, 0, 0, 0};
    d.FixedProductVersion = {1, 0, 0, 0};
    d.Translations = {{0x0407, 1252}};
    d.Strings = {{"040704E4", "ProductName", "Ostrel"},
                 {"040704E4", "LegalCopyright", "(C) Wir"},
                 {"040904E4", "ProductName", "English"}};
    if (!productVersion.isNull())
        d.Strings.append({"040704E4", "ProductVersion", productVersion});
    return d;
}

QByteArray Blob(const TVersionData &d)
{
    return TVersionBlob::Serialize(d);
}

} // namespace

class TestVersionInfo : public QObject
{
    Q_OBJECT

private slots:
    void reader_data();
    void reader();
    void damagedElf_data();
    void damagedElf();
    void programFiles_data();
    void programFiles();
};

// Each row gives a blob and the expected results. The table column is the string table the reader
// chooses, and the last three columns are the values it returns from that table.
void TestVersionInfo::reader_data()
{
    QTest::addColumn<QByteArray>("blob");
    QTest::addColumn<bool>("hasInfo");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("productName");
    QTest::addColumn<QString>("copyright");
    QTest::addColumn<QString>("productVersion");

    QTest::newRow("German table") << Blob(German("1.0.0.0")) << true << "040704E4"
                                  << "Ostrel"
                                  << "(C) Wir"
                                  << "1.0.0.0";
    // An empty ProductVersion string counts as missing, so the reader formats the fixed product
    // version instead.
    QTest::newRow("empty ProductVersion: fixed version") << Blob(German("")) << true << "040704E4"
                                                         << "Ostrel"
                                                         << "(C) Wir"
                                                         << "1.0.0.0";
    TVersionData fixed = German(QString());
    fixed.FixedProductVersion = {2, 65535, 0, 17};
    fixed.FixedFileVersion = {9, 9, 9, 9};
    QTest::newRow("missing ProductVersion: fixed product version, not file version")
        << Blob(fixed) << true << "040704E4"
        << "Ostrel"
        << "(C) Wir"
        << "2.65535.0.17";
    TVersionData noTranslation = German("3.1");
    noTranslation.Translations.clear();
    QTest::newRow("no translation list: 040904E4") << Blob(noTranslation) << true << "040904E4"
                                                   << "English"
                                                   << ""
                                                   << "1.0.0.0";
    TVersionData twoTranslations = German("1.0.0.0");
    // Prepending makes 0x0409/0x04B0 the first entry, giving the key "040904B0". The first entry
    // wins even though the German translation is still listed after it.
    twoTranslations.Translations.prepend({0x0409, 0x04B0});
    twoTranslations.Strings.append({"040904B0", "ProductName", "Unicode"});
    QTest::newRow("first translation entry, four hex digits each")
        << Blob(twoTranslations) << true << "040904B0"
        << "Unicode"
        << ""
        << "1.0.0.0";
    TVersionData lowerCaseTable = German("1.0.0.0");
    // The strings are stored under a lower-case key. They are still found, and StringTable reports
    // the upper-case form.
    lowerCaseTable.Strings = {{"040704e4", "ProductName", "Klein"}};
    QTest::newRow("table key without regard to case") << Blob(lowerCaseTable) << true << "040704E4"
                                                      << "Klein"
                                                      << ""
                                                      << "1.0.0.0";
    // With no data there is no information, StringTable still answers "040904E4", and every value
    // is empty.
    QTest::newRow("no information") << QByteArray() << false << "040904E4"
                                    << ""
                                    << ""
                                    << "";
    QTest::newRow("foreign data") << QByteArray("MZ\x90\0\3\0\0\0", 8) << false << "040904E4"
                                  << ""
                                  << ""
                                  << "";
    // Dropping the last five bytes makes the whole blob rejected, not partly read.
    QTest::newRow("truncated") << Blob(German("1.0.0.0")).chopped(5) << false << "040904E4"
                               << ""
                               << ""
                               << "";
    // QByteArray::replace changes every occurrence of the marker followed by '1', so the number
    // after it no longer parses and the reader must report no information at all.
    QByteArray badNumber = Blob(German("1.0.0.0"));
    badNumber.replace(QByteArray("FIXED\0"
                                 "1",
                                 7),
                      QByteArray("FIXED\0"
                                 "x",
                                 7));
    QTest::newRow("damaged number") << badNumber << false << "040904E4"
                                    << ""
                                    << ""
                                    << "";
}

// Besides the columns, a key that no row defines ("Comments") must give a null QString.
void TestVersionInfo::reader()
{
    QFETCH(QByteArray, blob);
    QFETCH(bool, hasInfo);
    QFETCH(QString, table);
    QFETCH(QString, productName);
    QFETCH(QString, copyright);
    QFETCH(QString, productVersion);

    const TVersionInfo info = TVersionInfo::FromBlob(blob);
    QCOMPARE(info.HasInformation(), hasInfo);
    QCOMPARE(info.StringTable(), table);
    QCOMPARE(info.Value("ProductName"), productName);
    QCOMPARE(info.Value("LegalCopyright"), copyright);
    QCOMPARE(info.Value("Comments"), QString());
    QCOMPARE(info.ProductVersion(), productVersion);
}

// keepPercent 0 stands for keeping only the first 64 bytes. corruptHeader keeps the whole file but
// overwrites the section table offset.
void TestVersionInfo::damagedElf_data()
{
    QTest::addColumn<int>("keepPercent");
    QTest::addColumn<bool>("corruptHeader");
    QTest::newRow("header only") << 0 << false;
    QTest::newRow("half the file") << 50 << false;
    QTest::newRow("all but the section table") << 99 << false;
    QTest::newRow("section table offset out of range") << 100 << true;
}

void TestVersionInfo::damagedElf()
{
    QFETCH(int, keepPercent);
    QFETCH(bool, corruptHeader);

    QFile program(QStringLiteral(OSTREL_FILE));
    QVERIFY(program.open(QIODevice::ReadOnly));
    QByteArray bytes = program.readAll();
    // The intact program must carry the section, so any failure below comes from the damage.
    QVERIFY(TVersionInfo::FromBlob(TElfSection::Read(program.fileName(), ".vekversion"))
                .HasInformation());
    // For example, a 1,000,000-byte file at 50 keeps 500,000 bytes, and at 0 keeps 64.
    bytes.truncate(keepPercent == 0 ? 64 : bytes.size() * keepPercent / 100);
    if (corruptHeader)
        bytes.replace(0x28, 8, QByteArray(8, '\x7f')); // e_shoff of a 64-bit file

    QTemporaryDir dir;
    QFile damaged(dir.filePath("damaged"));
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write(bytes);
    damaged.close();
    // A damaged file must give an empty section rather than an error, and FromProgramFile then
    // reports no information.
    QCOMPARE(TElfSection::Read(damaged.fileName(), ".vekversion"), QByteArray());
    QVERIFY(!TVersionInfo::FromProgramFile(damaged.fileName()).HasInformation());
}

void TestVersionInfo::programFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("originalFilename");
    // The expected OriginalFilename is empty for Ostrel and equals the product name for the other
    // two.
    QTest::newRow("Ostrel") << OSTREL_FILE << "Ostrel"
                            << "";
    QTest::newRow("Brisko") << BRISKO_FILE << "Brisko"
                            << "Brisko";
    QTest::newRow("Lumask") << LUMASK_FILE << "Lumask"
                            << "Lumask";
}

void TestVersionInfo::programFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, product);
    QFETCH(QString, originalFilename);

    const TVersionInfo info = TVersionInfo::FromProgramFile(file);
    QVERIFY(info.HasInformation());
    QCOMPARE(info.StringTable(), QStringLiteral("040704E4"));
    for (const char *key : {"ProductName", "FileDescription", "InternalName"})
        QCOMPARE(info.Value(key), product);
    QCOMPARE(info.Value("OriginalFilename"), originalFilename);
    QCOMPARE(info.Value("FileVersion"), QStringLiteral("1.0.0.0"));
    QCOMPARE(info.ProductVersion(), QStringLiteral("1.0.0.0"));
    QCOMPARE(info.Value("CompanyName"), QStringLiteral(EXPECTED_COMPANY));
    QCOMPARE(info.Value("LegalCopyright"), QStringLiteral(EXPECTED_COPYRIGHT));
    QCOMPARE(info.Value("LegalTrademarks"), QString());

    // Parses the raw section directly, so the fixed versions are checked as numbers as well as
    // through the formatted strings above. QVERIFY(data) fails when parsing failed.
    const auto data = TVersionBlob::Parse(TElfSection::Read(file, ".vekversion"));
    QVERIFY(data);
    const std::array<quint16, 4> one{1, 0, 0, 0};
    QCOMPARE(data->FixedFileVersion, one);
    QCOMPARE(data->FixedProductVersion, one);
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no widgets.
QTEST_GUILESS_MAIN(TestVersionInfo)
#include "tst_VersionInfo.moc"
