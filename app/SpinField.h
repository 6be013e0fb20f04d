// An integer entry with up and down arrows and no limits. The user may type
// digits, signs and the decimal separator; a text that does not read as a
// 32-bit signed integer counts as 0.
#pragma once

#include <QAbstractSpinBox>

#include <cstdint>
#include <functional>
#include <optional>

namespace norvgps {

// The text read as a 32-bit signed decimal integer with an optional sign; nothing for any other text.
std::optional<std::int32_t> ParseSpinText(const QString& text);

class TSpinField : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit TSpinField(QWidget* parent = nullptr);

    // The text read as an integer; 0 when it does not read as one.
    std::int32_t Value() const;
    void SetValue(std::int32_t value);
    QString Text() const { return text(); }
    void SetText(const QString& text);

    // What sounds when a typed character is refused; the application's beep unless replaced.
    void SetBeep(std::function<void()> beep) { FBeep = std::move(beep); }

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool IsTypeable(const QString& typed) const;

    std::function<void()> FBeep;
};

} // namespace norvgps
