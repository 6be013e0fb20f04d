// The spin field: what its text reads as, what the user may type, and its arrows.
#include <QLocale>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>

#include <limits>

#include "GuiTestSupport.h"
#include "app/SpinField.h"

using namespace norvgps;
using namespace norvgps::test;

// Drives a single spin field, without the main window, through its text, its keys and its arrow
// buttons, and compares the text it holds with the integer it gives. The text, typing and key
// tests are data-driven: the function ending in _data supplies the rows and the one without the
// ending runs once per row. A new field is built for every run, so nothing typed in one row
// reaches the next. Rows with a decimal separator take it from the default QLocale, so they fit
// whatever locale the tests run in.
class TSpinFieldTest : public QObject {
    Q_OBJECT

private slots:
    void textReadsAsInteger_data();
    void textReadsAsInteger();
    void typingKeepsAllowedCharacters_data();
    void typingKeepsAllowedCharacters();
    void arrowsAndKeysStepByOne_data();
    void arrowsAndKeysStepByOne();
    void arrowButtonsStep();
};

void TSpinFieldTest::textReadsAsInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    const QString separator = QLocale().decimalPoint();
    QTest::newRow("start") << QStringLiteral("0") << 0;
    QTest::newRow("empty") << QString() << 0;
    // The text becomes 1.5 or 1,5 by locale. It is no integer as a whole, so it reads as 0 and is
    // not cut or rounded to 1.
    QTest::newRow("decimal") << (QStringLiteral("1") + separator + QStringLiteral("5")) << 0;
    QTest::newRow("plus sign") << QStringLiteral("+7") << 7;
    QTest::newRow("minus zero") << QStringLiteral("-0") << 0;
    QTest::newRow("negative") << QStringLiteral("-45") << -45;
    QTest::newRow("beyond 32 bits") << QStringLiteral("99999999999") << 0;
    QTest::newRow("beyond 64 bits") << QStringLiteral("99999999999999999999999") << 0;
    // The limit rows pin both edges of int: 2147483647 is still read, while 2147483648 gives 0,
    // neither wrapping to a negative number nor stopping at the maximum.
    QTest::newRow("largest") << QStringLiteral("2147483647") << std::numeric_limits<int>::max();
    QTest::newRow("one past largest") << QStringLiteral("2147483648") << 0;
    QTest::newRow("smallest") << QStringLiteral("-2147483648") << std::numeric_limits<int>::min();
    QTest::newRow("one below smallest") << QStringLiteral("-2147483649") << 0;
    QTest::newRow("sign alone") << QStringLiteral("-") << 0;
    QTest::newRow("two signs") << QStringLiteral("+-3") << 0;
    QTest::newRow("inner sign") << QStringLiteral("3-") << 0;
    QTest::newRow("leading zeros") << QStringLiteral("007") << 7;
}

void TSpinFieldTest::textReadsAsInteger()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    TSpinField field;
    field.SetText(text);
    // The text stays as it was set even where the value differs: 007 remains 007 while the value
    // is 7.
    QCOMPARE(field.Text(), text);
    QCOMPARE(field.Value(), value);
}

void TSpinFieldTest::typingKeepsAllowedCharacters_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<int>("beeps");
    const QString separator = QLocale().decimalPoint();
    QTest::newRow("digits and signs") << QStringLiteral("+-0123456789") << QStringLiteral("+-0123456789") << 0;
    QTest::newRow("decimal separator") << (QStringLiteral("1") + separator + QStringLiteral("5"))
                                       << (QStringLiteral("1") + separator + QStringLiteral("5")) << 0;
    // A refused character costs one beep and the others stay: 4a2b loses a and b, which leaves 42
    // and two beeps.
    QTest::newRow("letters refused") << QStringLiteral("4a2b") << QStringLiteral("42") << 2;
    QTest::newRow("space and symbols refused") << QStringLiteral("1 2/3e") << QStringLiteral("123") << 3;
}

void TSpinFieldTest::typingKeepsAllowedCharacters()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(int, beeps);
    TSpinField field;
    int beeped = 0;
    // A counter takes the place of the audible beep. It is captured by reference, so it has to
    // stay alive while keys are sent to the field.
    field.SetBeep([&beeped] { ++beeped; });
    TypeInto(&field, typed);
    QCOMPARE(field.Text(), kept);
    QCOMPARE(beeped, beeps);
}

void TSpinFieldTest::arrowsAndKeysStepByOne_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("presses");
    QTest::addColumn<int>("value");
    QTest::newRow("up from 0") << QStringLiteral("0") << int(Qt::Key_Up) << 1 << 1;
    QTest::newRow("page up does not step") << QStringLiteral("5") << int(Qt::Key_PageUp) << 1 << 5;
    QTest::newRow("page down does not step") << QStringLiteral("5") << int(Qt::Key_PageDown) << 1 << 5;
    QTest::newRow("down from 0 has no lower limit") << QStringLiteral("0") << int(Qt::Key_Down) << 3 << -3;
    QTest::newRow("up from large has no upper limit") << QStringLiteral("1000000") << int(Qt::Key_Up) << 2 << 1000002;
    // This text is beyond int and reads as 0, so one step up from it gives 1.
    QTest::newRow("up from unreadable text starts at 0") << QStringLiteral("99999999999") << int(Qt::Key_Up) << 1 << 1;
    // The first press reaches 2147483647; the other two must leave it there instead of
    // overflowing.
    QTest::newRow("up stops at the largest integer") << QStringLiteral("2147483646") << int(Qt::Key_Up) << 3
                                                     << std::numeric_limits<int>::max();
    QTest::newRow("down stops at the smallest integer") << QStringLiteral("-2147483647") << int(Qt::Key_Down) << 3
                                                        << std::numeric_limits<int>::min();
}

void TSpinFieldTest::arrowsAndKeysStepByOne()
{
    QFETCH(QString, start);
    QFETCH(int, key);
    QFETCH(int, presses);
    QFETCH(int, value);
    TSpinField field;
    field.SetText(start);
    for (int i = 0; i < presses; ++i)
        QTest::keyClick(&field, static_cast<Qt::Key>(key));
    QCOMPARE(field.Value(), value);
    // A step writes the new value back as plain decimal text. The page key rows pass too, because
    // their untouched start text is already 5.
    QCOMPARE(field.Text(), QString::number(value));
}

void TSpinFieldTest::arrowButtonsStep()
{
    TSpinField field;
    field.resize(59, 22);
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    // The style places the arrows from this option, so the clicks below land on the real buttons
    // whatever style is in use. It is filled after the field is shown, when its size is settled.
    QStyleOptionSpinBox option;
    option.initFrom(&field);
    option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
    option.buttonSymbols = QAbstractSpinBox::UpDownArrows;
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    option.frame = true;
    const QRect up = field.style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, &field);
    const QRect down = field.style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxDown, &field);
    QVERIFY(up.isValid() && down.isValid());

    QTest::mouseClick(&field, Qt::LeftButton, {}, up.center());
    QTest::mouseClick(&field, Qt::LeftButton, {}, up.center());
    QCOMPARE(field.Value(), 2);
    QTest::mouseClick(&field, Qt::LeftButton, {}, down.center());
    QCOMPARE(field.Value(), 1);
}

QTEST_MAIN(TSpinFieldTest)
#include "tst_spin_field.moc"
