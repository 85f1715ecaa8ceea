// The about box: labels from the program file's version information, the icon, the
// credits, and Enter and Esc closing it with OK. This test program carries the version
// information and icon of "Lumask" (chat_program_info), as a program does.
#include "VekApplication.h"
#include "fAbout.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

QString LabelText(const TfrmAbout &box, const char *name)
{
    const auto *label = box.findChild<QLabel *>(name);
    return label ? label->text() : QStringLiteral("<missing>");
}

// Runs `closer` on the box once it shows modally, then exec()s it; the result of exec().
int ExecAndClose(TfrmAbout &box, const std::function<void()> &closer)
{
    QTimer::singleShot(0, &box, [&box, closer] {
        if (QApplication::activeModalWidget() == &box)
            closer();
        else
            box.done(-1);
    });
    return box.exec();
}

} // namespace

class TestAbout : public QObject
{
    Q_OBJECT

private slots:
    void filledFromThisProgram();
    void noVersionInformation();
    void emptyProductVersionShowsFixedVersion();
    void creditsAppendedOnce();
    void keysCloseWithOk_data();
    void keysCloseWithOk();
};

void TestAbout::filledFromThisProgram()
{
    TfrmAbout box;
    QCOMPARE(box.windowTitle(), QStringLiteral("Info"));
    QCOMPARE(LabelText(box, "ProductName"), QStringLiteral("Lumask"));
    QCOMPARE(LabelText(box, "Copyright"), QStringLiteral(EXPECTED_COPYRIGHT));
    // Version and icon are set when the box is shown.
    QCOMPARE(LabelText(box, "Version"), QString());
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(LabelText(box, "Version"), QStringLiteral("1.0.0.0"));
    const auto *icon = box.findChild<QLabel *>("ProgramIcon");
    QVERIFY(icon);
    QVERIFY(!icon->pixmap().isNull());
    QVERIFY(!QApplication::windowIcon().isNull());
    QCOMPARE(icon->pixmap().size(), QSize(49, 49));
    QCOMPARE(box.size(), QSize(353, 235));
    QCOMPARE(box.minimumSize(), box.maximumSize());
    box.accept();
}

void TestAbout::noVersionInformation()
{
    TfrmAbout box{TVersionInfo()};
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    for (const char *name : {"ProductName", "Version", "Copyright"})
        QCOMPARE(LabelText(box, name), QString());
    box.accept();
}

void TestAbout::emptyProductVersionShowsFixedVersion()
{
    TVersionData data;
    data.FixedProductVersion = {1, 0, 0, 0};
    data.Translations = {{0x0407, 1252}};
    data.Strings = {{"040704E4", "ProductVersion", ""}, {"040704E4", "ProductName", "Brisko"}};
    TfrmAbout box{TVersionInfo(data)};
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(LabelText(box, "Version"), QStringLiteral("1.0.0.0"));
    QCOMPARE(LabelText(box, "ProductName"), QStringLiteral("Brisko"));
    box.accept();
}

void TestAbout::creditsAppendedOnce()
{
    TfrmAbout box;
    const QString designed = box.Components();
    QCOMPARE(designed.count(QStringLiteral("\r\n")), 3);
    // What a main window's FormShow does, once per showing of the main window.
    box.AppendComponents(NetworkComponentsCredit(2));
    for (int showing = 0; showing < 2; ++showing)
        QCOMPARE(ExecAndClose(box, [&box] { box.accept(); }), int(QDialog::Accepted));
    const QString expected =
        designed + "\r\n* Qt Network\r\n   (unter LGPL)\r\n  https://www.qt.io";
    QCOMPARE(box.Components(), expected);
    QString shown = expected;
    shown.replace("\r\n", "\n");
    QCOMPARE(LabelText(box, "lblComponents"), shown);
    // The label grows with its seven lines.
    const auto *label = box.findChild<QLabel *>("lblComponents");
    QVERIFY(label->height() >= 7 * label->fontMetrics().lineSpacing());
}

void TestAbout::keysCloseWithOk_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
}

void TestAbout::keysCloseWithOk()
{
    QFETCH(int, key);
    TfrmAbout box;
    QSignalSpy clicked(box.findChild<QPushButton *>("btnOK"), &QPushButton::clicked);
    const int result = ExecAndClose(box, [&box, key] {
        QTest::keyClick(&box, Qt::Key(key));
        // Anything else closes with a result that fails the comparison below.
        if (box.isVisible())
            box.done(-2);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(clicked.count(), 1);
}

int main(int argc, char **argv)
{
    TVekApplication app(argc, argv);
    TestAbout test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_About.moc"
