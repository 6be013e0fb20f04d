/*
 * Turns a list of satellites into circles, numbers and a legend on a widget. SetSatellites keeps a
 * filtered copy and asks for a repaint; paintEvent then works out the whole layout again through
 * Marks, LegendSystems and LegendEntry from that copy, the widget's size and its font. No layout
 * is stored, so a resize needs no extra step. One table of systems supplies the colours, the names
 * and the legend's order.
 */
#include "app/SkyPlot.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "units/Angles.h"

namespace norvgps {

namespace {

using units::Radians;

constexpr double kZenithDegrees = 90.0;
constexpr int kRingStepDegrees = 30;
// Room outside the horizon ring for the compass letters.
constexpr int kPlotMargin = 18;
constexpr QSize kPreferredSize(260, 260);

// A satellite's circle grows with its signal between these strengths; one without signal is the smallest.
constexpr double kWeakSnrDbHz = 20.0;
// Must stay above kWeakSnrDbHz: MarkRadius clamps between the two and divides by their difference.
constexpr double kStrongSnrDbHz = 50.0;
constexpr double kSmallRadius = 7.0;
constexpr double kLargeRadius = 12.0;
constexpr double kZenithDotRadius = 2.0;
constexpr double kMarkPenWidth = 1.5;
// Satellite numbers are this share of the smallest circle's radius high.
constexpr double kNumberHeightShare = 1.3;
// A label moved off its circle stands this far from it; each ring of places tried is one step further.
constexpr double kLabelGap = 1.0;
constexpr int kLabelRings = 6;
// The directions tried for a label that would cover another, clockwise from the east.
constexpr int kLabelDirections = 8;
// The legend's entries: a dot of this radius and the name, in the plot's top left corner.
constexpr double kLegendDotRadius = 4.0;
constexpr int kLegendMargin = 4;
constexpr int kLegendGap = 4;

const QColor kBackground(250, 250, 246);
const QColor kRingInk(170, 170, 170);
const QColor kLabelInk(90, 90, 90);
const QColor kUsedNumberInk(255, 255, 255);

struct TCompassLetter {
    const char* Text;
    double AzimuthDegrees;
};
constexpr TCompassLetter kCompass[] = {{"N", 0}, {"E", 90}, {"S", 180}, {"W", 270}};

// Marks measures the numbers with this font and paintEvent draws them with it; the two must agree
// or the label boxes would not fit the text. The size is cut to whole pixels: 7 * 1.3 = 9.1 gives
// 9.
QFont NumberFont(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(static_cast<int>(kSmallRadius * kNumberHeightShare));
    return font;
}

// Boxes that merely touch along an edge do not intersect, so labels may stand side by side.
bool CoversAny(const QRectF& label, const std::vector<QRectF>& placed)
{
    return std::any_of(placed.begin(), placed.end(), [&label](const QRectF& other) { return label.intersects(other); });
}

// The label of a circle at `centre`: inside it when it covers none of `placed` (the labels placed
// and the other circles), else the nearest free place around it.
QRectF PlaceLabel(const QPointF& centre, double radius, const QSizeF& size, const std::vector<QRectF>& placed)
{
    QRectF label(QPointF(0, 0), size);
    label.moveCenter(centre);
    if (!CoversAny(label, placed))
        return label;
    // Tries up to 6 * 8 = 48 places, all directions of a ring before the next ring, so a near
    // place wins over a far one. For a radius of 7 and a label 10 wide and 12 high, the first
    // place is 7 + 1 + 5 = 13 pixels east, which leaves a gap of 1 between circle and box; the
    // next ring adds 12 + 1 = 13.
    for (int ring = 0; ring < kLabelRings; ++ring) {
        for (int direction = 0; direction < kLabelDirections; ++direction) {
            // Screen y grows downwards, so a growing angle turns clockwise.
            const double angle = 2 * std::numbers::pi * direction / kLabelDirections;
            const QPointF unit(std::cos(angle), std::sin(angle));
            // Far enough along `unit` that the label's box clears the circle, then one gap per ring.
            const double reach = radius + kLabelGap + ring * (size.height() + kLabelGap) +
                                 std::abs(unit.x()) * size.width() / 2 + std::abs(unit.y()) * size.height() / 2;
            label.moveCenter(centre + unit * reach);
            if (!CoversAny(label, placed))
                return label;
        }
    }
    label.moveCenter(centre);
    return label;
}

double MarkRadius(const TSatellite& satellite)
{
    // A negative strength stands for no signal. Otherwise the radius is linear between the two
    // limits: 35 dBHz is half way, so 7 + 0.5 * 5 = 9.5; 20 and less gives 7, 50 and more gives
    // 12.
    if (satellite.SnrDbHz < 0)
        return kSmallRadius;
    const double share = (std::clamp(satellite.SnrDbHz, kWeakSnrDbHz, kStrongSnrDbHz) - kWeakSnrDbHz) /
                         (kStrongSnrDbHz - kWeakSnrDbHz);
    return kSmallRadius + share * (kLargeRadius - kSmallRadius);
}

} // namespace

namespace {

using units::Radians;

// One row of the table behind SystemColour, SystemName, KnownSystems and the legend; a row added
// there reaches all four.
struct TSystemLook {
    TGnss System;
    const char* Name;
    QColor Colour;
};
// The legend lists the systems in this order.
const TSystemLook kSystemLooks[] = {
    {TGnss::GPS, "GPS", QColor(0, 140, 60)},
    {TGnss::GLONASS, "GLONASS", QColor(200, 30, 30)},
    {TGnss::Galileo, "Galileo", QColor(20, 80, 220)},
    {TGnss::BeiDou, "BeiDou", QColor(210, 120, 0)},
};

// Returns nullptr for a system without a row, which callers must check. SystemColour then falls
// back to black and SystemName to an empty string.
const TSystemLook* LookOf(TGnss system)
{
    for (const TSystemLook& look : kSystemLooks)
        if (look.System == system)
            return &look;
    return nullptr;
}

} // namespace

QColor SystemColour(TGnss system)
{
    const TSystemLook* look = LookOf(system);
    return look ? look->Colour : QColor(0, 0, 0);
}

std::vector<TGnss> KnownSystems()
{
    std::vector<TGnss> systems;
    for (const TSystemLook& look : kSystemLooks)
        systems.push_back(look.System);
    return systems;
}

QString SystemName(TGnss system)
{
    const TSystemLook* look = LookOf(system);
    return look ? QString::fromLatin1(look->Name) : QString();
}

TSkyPlot::TSkyPlot(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(kPreferredSize / 2);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts ask heightForWidth() only when the size policy carries this flag; the widget answers
    // with its width, to stay square.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize TSkyPlot::sizeHint() const
{
    return kPreferredSize;
}

void TSkyPlot::SetSatellites(std::span<const TSatellite> satellites)
{
    // The satellites are copied because a span only borrows them and painting happens later. An
    // elevation of exactly 0 is kept and lands on the horizon ring.
    FSatellites.clear();
    for (const TSatellite& satellite : satellites)
        if (satellite.ElevationDegrees >= 0)
            FSatellites.push_back(satellite);
    update();
}

QPointF TSkyPlot::Zenith() const
{
    return {width() / 2.0, height() / 2.0};
}

double TSkyPlot::HorizonRadius() const
{
    // A widget less than 36 pixels wide or high would give a negative radius, hence the floor of
    // 0. At 260 by 260 the radius is 130 - 18 = 112.
    return std::max(0.0, std::min(width(), height()) / 2.0 - kPlotMargin);
}

std::vector<TSkyMark> TSkyPlot::Marks() const
{
    std::vector<TSkyMark> marks;
    const QPointF zenith = Zenith();
    const double horizon = HorizonRadius();
    for (const TSatellite& satellite : FSatellites) {
        // Distance from the zenith grows linearly as the elevation falls; azimuth turns clockwise from north.
        const double distance = horizon * (kZenithDegrees - std::min(satellite.ElevationDegrees, kZenithDegrees)) /
                                kZenithDegrees;
        const double azimuth = Radians(satellite.AzimuthDegrees);
        // North is up while screen y grows downwards, hence the minus before the cosine. With a
        // horizon of 112, a satellite at elevation 30 and azimuth 90 lies 112 * 60 / 90, about
        // 74.7 pixels, right of the zenith.
        const QPointF centre = zenith + QPointF(distance * std::sin(azimuth), -distance * std::cos(azimuth));
        marks.push_back({satellite.System, satellite.Number, centre, MarkRadius(satellite), satellite.Used,
                         SystemColour(satellite.System), QRectF()});
    }
    // A number over another circle could vanish in its fill, so the other circles are kept clear too.
    const QFontMetricsF metrics(NumberFont(font()));
    const auto circle = [](const TSkyMark& mark) {
        return QRectF(mark.Centre.x() - mark.Radius, mark.Centre.y() - mark.Radius, 2 * mark.Radius, 2 * mark.Radius);
    };
    std::vector<QRectF> labels;
    std::vector<QRectF> obstacles;
    labels.reserve(marks.size());
    // Needs every circle from the loop above, since a label must avoid circles later in the list
    // too. Labels are placed in list order and each becomes an obstacle for the ones after it, so
    // earlier satellites get the better places. A mark's own circle is left out, or its number
    // could not sit inside it.
    for (std::size_t index = 0; index < marks.size(); ++index) {
        TSkyMark& mark = marks[index];
        obstacles = labels;
        for (std::size_t other = 0; other < marks.size(); ++other)
            if (other != index)
                obstacles.push_back(circle(marks[other]));
        const QSizeF size(metrics.horizontalAdvance(QString::number(mark.Number)), metrics.height());
        mark.Label = PlaceLabel(mark.Centre, mark.Radius, size, obstacles);
        labels.push_back(mark.Label);
    }
    return marks;
}

std::vector<TGnss> TSkyPlot::LegendSystems() const
{
    // Walking the table rather than the satellites gives the legend's order and lists a system
    // once however many satellites it has.
    std::vector<TGnss> systems;
    for (const TSystemLook& look : kSystemLooks)
        if (std::any_of(FSatellites.begin(), FSatellites.end(),
                        [&look](const TSatellite& satellite) { return satellite.System == look.System; }))
            systems.push_back(look.System);
    return systems;
}

QRectF TSkyPlot::LegendEntry(std::size_t index) const
{
    const QFontMetricsF metrics(font());
    const double height = std::max(metrics.height(), 2 * kLegendDotRadius);
    // The widest name in the whole table sets the width, so entries keep their size whichever
    // systems are shown.
    double width = 0;
    for (const TSystemLook& look : kSystemLooks)
        width = std::max(width, metrics.horizontalAdvance(QString::fromLatin1(look.Name)));
    return {static_cast<double>(kLegendMargin), kLegendMargin + static_cast<double>(index) * height,
            2 * kLegendDotRadius + kLegendGap + width, height};
}

void TSkyPlot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF zenith = Zenith();
    const double horizon = HorizonRadius();

    painter.setPen(QPen(kRingInk, 1));
    // Draws the rings for 0, 30 and 60 degrees, at 112, 74.7 and 37.3 pixels when the horizon is
    // 112. The loop stops short of 90, where the radius would be 0; the dot below marks it.
    for (int elevation = 0; elevation < kZenithDegrees; elevation += kRingStepDegrees) {
        const double radius = horizon * (kZenithDegrees - elevation) / kZenithDegrees;
        painter.drawEllipse(zenith, radius, radius);
        painter.drawText(zenith + QPointF(2, -radius + fontMetrics().ascent()), QStringLiteral("%1°").arg(elevation));
    }
    painter.drawLine(zenith - QPointF(horizon, 0), zenith + QPointF(horizon, 0));
    painter.drawLine(zenith - QPointF(0, horizon), zenith + QPointF(0, horizon));
    // Set only after the rings: a brush set earlier would fill them.
    painter.setBrush(kRingInk);
    painter.drawEllipse(zenith, kZenithDotRadius, kZenithDotRadius);
    painter.drawText(zenith + QPointF(2, fontMetrics().ascent()), QStringLiteral("90°"));

    painter.setPen(kLabelInk);
    for (const TCompassLetter& letter : kCompass) {
        const QString text = QString::fromLatin1(letter.Text);
        // The letters are centred in the middle of the margin, 9 pixels outside the horizon ring,
        // so their 18-pixel boxes just fill it.
        const double reach = horizon + kPlotMargin / 2.0;
        const QPointF at = zenith + QPointF(reach * std::sin(Radians(letter.AzimuthDegrees)),
                                            -reach * std::cos(Radians(letter.AzimuthDegrees)));
        const QRectF box(at.x() - kPlotMargin / 2.0, at.y() - kPlotMargin / 2.0, kPlotMargin, kPlotMargin);
        painter.drawText(box, Qt::AlignCenter, text);
    }

    const std::vector<TSkyMark> marks = Marks();
    for (const TSkyMark& mark : marks) {
        painter.setPen(QPen(mark.Colour, kMarkPenWidth));
        // An unused satellite is filled with the background colour rather than left open, so that
        // the grid lines do not run through its number.
        painter.setBrush(mark.Filled ? QBrush(mark.Colour) : QBrush(kBackground));
        painter.drawEllipse(mark.Centre, mark.Radius, mark.Radius);
    }
    // The numbers after every circle, so that a circle drawn later never hides one.
    painter.setFont(NumberFont(font()));
    for (const TSkyMark& mark : marks) {
        // PlaceLabel leaves the two centres equal when the number stays in its circle. A number
        // moved outside stands on the pale background, where the white ink would not show, so it
        // takes the circle's colour.
        const bool inside = mark.Label.center() == mark.Centre;
        painter.setPen(inside && mark.Filled ? kUsedNumberInk : mark.Colour);
        painter.drawText(mark.Label, Qt::AlignCenter, QString::number(mark.Number));
    }

    // Back to the widget's own font, the one LegendEntry measures with.
    painter.setFont(font());
    const std::vector<TGnss> legend = LegendSystems();
    for (std::size_t index = 0; index < legend.size(); ++index) {
        const QRectF entry = LegendEntry(index);
        const QColor colour = SystemColour(legend[index]);
        painter.setPen(QPen(colour, kMarkPenWidth));
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(entry.left() + kLegendDotRadius, entry.center().y()), kLegendDotRadius, kLegendDotRadius);
        painter.setPen(kLabelInk);
        painter.drawText(entry.adjusted(2 * kLegendDotRadius + kLegendGap, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         SystemName(legend[index]));
    }
}

} // namespace norvgps
