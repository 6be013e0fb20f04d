#include "app/SkyPlot.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace norvgps {

namespace {

constexpr double kZenithDegrees = 90.0;
constexpr double kDegreesPerHalfTurn = 180.0;
constexpr int kRingStepDegrees = 30;
// Room outside the horizon ring for the compass letters.
constexpr int kPlotMargin = 18;
constexpr QSize kPreferredSize(260, 260);

// A satellite's circle grows with its signal between these strengths; one without signal is the smallest.
constexpr double kWeakSnrDbHz = 20.0;
constexpr double kStrongSnrDbHz = 50.0;
constexpr double kSmallRadius = 7.0;
constexpr double kLargeRadius = 12.0;
constexpr double kZenithDotRadius = 2.0;
constexpr double kMarkPenWidth = 1.5;

const QColor kBackground(250, 250, 246);
const QColor kRingInk(170, 170, 170);
const QColor kLabelInk(90, 90, 90);
const QColor kUsedNumberInk(255, 255, 255);

struct TCompassLetter {
    const char* Text;
    double AzimuthDegrees;
};
constexpr TCompassLetter kCompass[] = {{"N", 0}, {"E", 90}, {"S", 180}, {"W", 270}};

double Radians(double degrees)
{
    return degrees * std::numbers::pi / kDegreesPerHalfTurn;
}

double MarkRadius(const TSatellite& satellite)
{
    if (satellite.SnrDbHz < 0)
        return kSmallRadius;
    const double share = (std::clamp(satellite.SnrDbHz, kWeakSnrDbHz, kStrongSnrDbHz) - kWeakSnrDbHz) /
                         (kStrongSnrDbHz - kWeakSnrDbHz);
    return kSmallRadius + share * (kLargeRadius - kSmallRadius);
}

} // namespace

QColor SystemColour(TGnss system)
{
    switch (system) {
    case TGnss::GPS:
        return {0, 140, 60};
    case TGnss::GLONASS:
        return {200, 30, 30};
    case TGnss::Galileo:
        return {20, 80, 220};
    case TGnss::BeiDou:
        return {210, 120, 0};
    }
    return {0, 0, 0};
}

TSkyPlot::TSkyPlot(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(kPreferredSize / 2);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize TSkyPlot::sizeHint() const
{
    return kPreferredSize;
}

void TSkyPlot::SetSatellites(std::span<const TSatellite> satellites)
{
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
        const QPointF centre = zenith + QPointF(distance * std::sin(azimuth), -distance * std::cos(azimuth));
        marks.push_back({satellite.System, satellite.Number, centre, MarkRadius(satellite), satellite.Used,
                         SystemColour(satellite.System)});
    }
    return marks;
}

void TSkyPlot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF zenith = Zenith();
    const double horizon = HorizonRadius();

    painter.setPen(QPen(kRingInk, 1));
    for (int elevation = 0; elevation < kZenithDegrees; elevation += kRingStepDegrees) {
        const double radius = horizon * (kZenithDegrees - elevation) / kZenithDegrees;
        painter.drawEllipse(zenith, radius, radius);
        painter.drawText(zenith + QPointF(2, -radius + fontMetrics().ascent()), QStringLiteral("%1°").arg(elevation));
    }
    painter.drawLine(zenith - QPointF(horizon, 0), zenith + QPointF(horizon, 0));
    painter.drawLine(zenith - QPointF(0, horizon), zenith + QPointF(0, horizon));
    painter.setBrush(kRingInk);
    painter.drawEllipse(zenith, kZenithDotRadius, kZenithDotRadius);
    painter.drawText(zenith + QPointF(2, fontMetrics().ascent()), QStringLiteral("90°"));

    painter.setPen(kLabelInk);
    for (const TCompassLetter& letter : kCompass) {
        const QString text = QString::fromLatin1(letter.Text);
        const double reach = horizon + kPlotMargin / 2.0;
        const QPointF at = zenith + QPointF(reach * std::sin(Radians(letter.AzimuthDegrees)),
                                            -reach * std::cos(Radians(letter.AzimuthDegrees)));
        const QRectF box(at.x() - kPlotMargin / 2.0, at.y() - kPlotMargin / 2.0, kPlotMargin, kPlotMargin);
        painter.drawText(box, Qt::AlignCenter, text);
    }

    QFont numberFont = font();
    numberFont.setPixelSize(static_cast<int>(kSmallRadius * 1.3));
    painter.setFont(numberFont);
    for (const TSkyMark& mark : Marks()) {
        painter.setPen(QPen(mark.Colour, kMarkPenWidth));
        painter.setBrush(mark.Filled ? QBrush(mark.Colour) : QBrush(kBackground));
        painter.drawEllipse(mark.Centre, mark.Radius, mark.Radius);
        painter.setPen(mark.Filled ? kUsedNumberInk : mark.Colour);
        const QRectF box(mark.Centre.x() - mark.Radius, mark.Centre.y() - mark.Radius, 2 * mark.Radius,
                         2 * mark.Radius);
        painter.drawText(box, Qt::AlignCenter, QString::number(mark.Number));
    }
}

} // namespace norvgps
