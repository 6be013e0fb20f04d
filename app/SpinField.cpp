/*
 * An integer entry whose only state is its text: Value parses it on each call, and stepping reads
 * that value, adds to it and writes the text back. Typing is filtered by character in
 * keyPressEvent and validate, while ParseSpinText alone decides whether the characters form a
 * number. A text can therefore be allowed in the field and still count as 0.
 */
#include "app/SpinField.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

namespace norvgps {

namespace {

constexpr std::int32_t kStartValue = 0;

} // namespace

std::optional<std::int32_t> ParseSpinText(const QString& text)
{
    const std::string chars = text.toStdString();
    std::size_t start = 0;
    bool negative = false;
    // The sign is taken off by hand because std::from_chars accepts no plus, and no minus for an
    // unsigned type.
    if (!chars.empty() && (chars.front() == '+' || chars.front() == '-')) {
        negative = chars.front() == '-';
        start = 1;
    }
    // Catches an empty text and a lone sign.
    if (start == chars.size())
        return std::nullopt;
    // Refuses spaces, decimal separators and a second sign, so "1.5" and "--1" give nothing.
    for (std::size_t i = start; i < chars.size(); ++i)
        if (chars[i] < '0' || chars[i] > '9')
            return std::nullopt;

    // Digits only from here on; a magnitude beyond 64 bits is out of range anyway.
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(chars.data() + start, chars.data() + chars.size(), magnitude);
    if (error != std::errc() || end != chars.data() + chars.size())
        return std::nullopt;
    const std::int64_t value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
        || value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

TSpinField::TSpinField(QWidget* parent)
    : QAbstractSpinBox(parent), FBeep([] { QApplication::beep(); })
{
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    // Holding an arrow down keeps a steady pace instead of speeding up.
    setAccelerated(false);
    setKeyboardTracking(true);
    SetValue(kStartValue);
}

std::int32_t TSpinField::Value() const
{
    return ParseSpinText(text()).value_or(0);
}

void TSpinField::SetValue(std::int32_t value)
{
    SetText(QString::number(value));
}

void TSpinField::SetText(const QString& text)
{
    lineEdit()->setText(text);
}

void TSpinField::stepBy(int steps)
{
    // Stepping stops at the ends of the integer range instead of wrapping round.
    const std::int64_t next = static_cast<std::int64_t>(Value()) + steps;
    // The sum is held in 64 bits: 2147483647 plus 1 becomes 2147483648 and is then brought back to
    // 2147483647.
    const std::int64_t bounded = std::clamp<std::int64_t>(next, std::numeric_limits<std::int32_t>::min(),
                                                          std::numeric_limits<std::int32_t>::max());
    SetValue(static_cast<std::int32_t>(bounded));
    // With the new number selected, the next digit typed replaces it.
    selectAll();
}

QAbstractSpinBox::StepEnabled TSpinField::stepEnabled() const
{
    // An unreadable text counts as 0 here, so both arrows stay enabled.
    const std::int32_t value = Value();
    StepEnabled enabled = StepNone;
    if (value < std::numeric_limits<std::int32_t>::max())
        enabled |= StepUpEnabled;
    if (value > std::numeric_limits<std::int32_t>::min())
        enabled |= StepDownEnabled;
    return enabled;
}

// Looks at characters only, not their order: "1-2" passes though it reads as 0, and so does an
// empty text, so the field can be cleared.
bool TSpinField::IsTypeable(const QString& typed) const
{
    const QString separator = locale().decimalPoint();
    for (const QChar c : typed) {
        const bool allowed = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+')
                             || c == QLatin1Char('-') || separator.contains(c);
        if (!allowed)
            return false;
    }
    return true;
}

QValidator::State TSpinField::validate(QString& input, int&) const
{
    // Invalid makes the line edit refuse the change, which also covers pasted text.
    return IsTypeable(input) ? QValidator::Acceptable : QValidator::Invalid;
}

void TSpinField::keyPressEvent(QKeyEvent* event)
{
    // Only the arrow keys step; the page keys are left to the window.
    if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
        // An ignored event goes on to the parent widget; the base class would step by ten.
        event->ignore();
        return;
    }
    const QString typed = event->text();
    const bool shortcut = (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
    const bool printable = !typed.isEmpty() && typed.front().isPrint();
    // Shortcuts such as Ctrl+C and unprintable keys such as Backspace skip this test and reach the
    // base class.
    if (printable && !shortcut && !IsTypeable(typed)) {
        FBeep();
        event->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

} // namespace norvgps
