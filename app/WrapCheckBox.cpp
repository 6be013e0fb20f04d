/*
 * Replaces a check box's painting and hit test so that a caption of several lines is drawn whole
 * and clickable throughout.
 */
#include "app/WrapCheckBox.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace norvgps {

TWrapCheckBox::TWrapCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {}

void TWrapCheckBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect textRect = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);

    // The style draws the indicator alone; the caption follows, wrapped within the box.
    QStyleOptionButton indicator = option;
    // Only the copy loses its text, or the style would draw the caption too; `option` keeps it for
    // drawItemText.
    indicator.text.clear();
    painter.drawControl(QStyle::CE_CheckBox, indicator);
    painter.drawItemText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, option.palette, isEnabled(),
                         option.text, foregroundRole());
}

bool TWrapCheckBox::hitButton(const QPoint& pos) const
{
    // Blank space beside a short line counts as well.
    return rect().contains(pos);
}

} // namespace norvgps
