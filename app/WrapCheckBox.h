// A check box whose caption wraps onto further lines when it is wider than the box.
#pragma once

#include <QCheckBox>

namespace norvgps {

class TWrapCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit TWrapCheckBox(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

} // namespace norvgps
