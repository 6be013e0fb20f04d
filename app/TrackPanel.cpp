#include "app/TrackPanel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "units/Angles.h"
#include "units/Units.h"

namespace norvgps {

namespace {

using units::Radians;

constexpr double kDefaultMetresPerPixel = 2.0;
constexpr double kMinMetresPerPixel = 0.1;
constexpr double kMaxMetresPerPixel = 20000.0;
// One notch of a mouse wheel, in its eighths of a degree, and the zoom it gives.
constexpr double kWheelNotch = 120.0;
constexpr double kZoomPerNotch = 1.25;
// An hour of positions at one burst a second.
constexpr std::size_t kMaxTrackPoints = 3600;

// The scale bar takes at most this share of the panel's width; its lengths are 1, 2 or 5 times a power of ten.
constexpr double kScaleBarMaxShare = 0.3;
constexpr double kScaleBarSteps[] = {1.0, 2.0, 5.0};
constexpr int kScaleBarMargin = 10;
constexpr int kScaleBarTick = 4;
constexpr int kTextGap = 3;

constexpr int kNorthMarkMargin = 14;
constexpr int kNorthMarkLength = 18;
constexpr double kPointRadius = 4.5;
constexpr double kArrowLength = 22.0;
constexpr double kArrowHeadLength = 8.0;
constexpr double kArrowHeadHalfWidth = 4.5;
constexpr double kTrackWidth = 2.0;
// A pen of width 0 is one pixel wide at any scale.
constexpr double kCosmeticWidth = 0.0;
// Points of a line nearer than this to the last one drawn (in pixels, across plus down) are merged.
constexpr double kMergeDistance = 1.5;
constexpr QSize kPreferredSize(420, 360);

const QColor kBackground(250, 250, 246);
const QColor kTrackInk(0, 90, 200);
const QColor kRouteInk(110, 110, 110);
const QColor kPointInk(210, 0, 0);
const QColor kMarkInk(60, 60, 60);

// The squared distance from `point` to the segment from `from` to `to`, all in metres on the plane.
double SquaredDistanceToSegment(const QPointF& point, const QPointF& from, const QPointF& to)
{
    const QPointF along = to - from;
    const double length = QPointF::dotProduct(along, along);
    const double share = length > 0 ? std::clamp(QPointF::dotProduct(point - from, along) / length, 0.0, 1.0) : 0.0;
    const QPointF nearest = from + along * share;
    return QPointF::dotProduct(point - nearest, point - nearest);
}

} // namespace

TTrackPanel::TTrackPanel(QWidget* parent) : QWidget(parent), FMetresPerPixel(kDefaultMetresPerPixel)
{
    setMinimumSize(kPreferredSize / 2);
    setCursor(Qt::OpenHandCursor);
}

QSize TTrackPanel::sizeHint() const
{
    return kPreferredSize;
}

void TTrackPanel::AddPosition(const TTruth& truth)
{
    FTrack.push_back({truth.Latitude, truth.Longitude});
    FCurrent = FTrack.back();
    FBurstSeen = true;
    if (FTrack.size() > kMaxTrackPoints)
        FTrack.pop_front();
    FCourseDegrees = truth.CourseDegrees;
    if (FFollowing)
        FCentre = FTrack.back();
    AdvanceRoute();
    update();
}

void TTrackPanel::SetRoute(std::vector<TGeoPoint> route)
{
    FRoute = std::move(route);
    FRouteNext = 0;
    // A new route with no track on it yet is shown from its start.
    if (FTrack.empty() && FFollowing && !FRoute.empty())
        FCentre = FRoute.front();
    AdvanceRoute();
    update();
}

void TTrackPanel::NoteBurstWithoutFix()
{
    if (!FBurstSeen) {
        FBurstSeen = true;
        update();
    }
}

QString TTrackPanel::Placeholder() const
{
    if (FCurrent)
        return {};
    return FBurstSeen ? tr("No fix yet") : tr("No position yet");
}

void TTrackPanel::ClearTrack()
{
    FTrack.clear();
    FRouteNext = 0;
    update();
}

void TTrackPanel::SetMetresPerPixel(double metresPerPixel)
{
    FMetresPerPixel = std::clamp(metresPerPixel, kMinMetresPerPixel, kMaxMetresPerPixel);
    update();
}

QPointF TTrackPanel::PlaneOf(const TGeoPoint& point) const
{
    // The azimuthal equidistant plane about the centre: each point at its geodesic distance and
    // course from the centre, so the scale bar holds along every line through it.
    const TPlaneOffset offset = FPlane.Forward(FCentre.Latitude, FCentre.Longitude, point.Latitude, point.Longitude);
    return {offset.East, offset.North};
}

QPointF TTrackPanel::PixelOf(const TGeoPoint& point) const
{
    const QPointF metres = PlaneOf(point);
    return QPointF(width() / 2.0 + metres.x() / FMetresPerPixel, height() / 2.0 - metres.y() / FMetresPerPixel);
}

TGeoPoint TTrackPanel::PointAtPixel(const QPointF& pixel) const
{
    const double east = (pixel.x() - width() / 2.0) * FMetresPerPixel;
    const double north = (height() / 2.0 - pixel.y()) * FMetresPerPixel;
    const TTrackPoint point = FPlane.Reverse(FCentre.Latitude, FCentre.Longitude, {east, north});
    return {point.Latitude, point.Longitude};
}

double TTrackPanel::ScaleBarMetres() const
{
    const double longest = width() * kScaleBarMaxShare * FMetresPerPixel;
    double best = 0.0;
    for (double power = 1.0; power * kScaleBarSteps[0] <= longest; power *= 10.0)
        for (const double step : kScaleBarSteps)
            if (power * step <= longest)
                best = power * step;
    return best;
}

int TTrackPanel::ScaleBarPixels() const
{
    return static_cast<int>(std::lround(ScaleBarMetres() / FMetresPerPixel));
}

QString TTrackPanel::ScaleBarText() const
{
    const double metres = ScaleBarMetres();
    if (metres >= units::MetresPerKilometre)
        return QStringLiteral("%1 km").arg(metres / units::MetresPerKilometre);
    return QStringLiteral("%1 m").arg(metres);
}

void TTrackPanel::AdvanceRoute()
{
    if (FRoute.size() < 2 || FTrack.empty())
        return;
    // The nearest leg from the one under way onwards; its end is the next vertex to reach.
    const QPointF here = PlaneOf(FTrack.back());
    std::size_t best = FRouteNext > 0 ? FRouteNext - 1 : 0;
    double bestDistance = -1.0;
    for (std::size_t leg = best; leg + 1 < FRoute.size(); ++leg) {
        const double distance = SquaredDistanceToSegment(here, PlaneOf(FRoute[leg]), PlaneOf(FRoute[leg + 1]));
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = leg;
        }
    }
    FRouteNext = best + 1;
}

std::vector<TGeoPoint> TTrackPanel::RouteAhead() const
{
    if (FRoute.empty())
        return {};
    const std::size_t from = FTrack.empty() ? 0 : std::min(FRouteNext, FRoute.size() - 1);
    return {FRoute.begin() + static_cast<std::ptrdiff_t>(from), FRoute.end()};
}

void TTrackPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    painter.setRenderHint(QPainter::Antialiasing);

    const std::vector<TGeoPoint> ahead = RouteAhead();
    if (!ahead.empty()) {
        std::vector<QPointF> line;
        line.reserve(ahead.size() + 1);
        if (!FTrack.empty())
            line.push_back(PixelOf(FTrack.back()));
        for (const TGeoPoint& point : ahead)
            line.push_back(PixelOf(point));
        // A thin dashed line drawn without smoothing: a route of many laps stays cheap to draw.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(kRouteInk, kCosmeticWidth, Qt::DashLine));
        DrawVisible(painter, line);
        painter.setRenderHint(QPainter::Antialiasing, true);
    }
    if (!FTrack.empty()) {
        std::vector<QPointF> line;
        line.reserve(FTrack.size());
        for (const TGeoPoint& point : FTrack)
            line.push_back(PixelOf(point));
        painter.setPen(QPen(kTrackInk, kTrackWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        DrawVisible(painter, line);
    }
    if (FCurrent) {
        DrawCurrentPoint(painter);
    } else {
        painter.setPen(kMarkInk);
        painter.drawText(rect(), Qt::AlignCenter, Placeholder());
    }
    DrawNorthMark(painter);
    DrawScaleBar(painter);
}

void TTrackPanel::DrawVisible(QPainter& painter, const std::vector<QPointF>& line) const
{
    // A long line costs what the panel shows of it: legs wholly outside are left out, and
    // points nearer than kMergeDistance to the last one kept are merged into it.
    const QRectF visible = QRectF(rect()).adjusted(-kPointRadius, -kPointRadius, kPointRadius, kPointRadius);
    QPolygonF piece;
    const auto flush = [&painter, &piece] {
        if (piece.size() > 1)
            painter.drawPolyline(piece);
        piece.clear();
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        const QPointF& point = line[i];
        if (i == 0) {
            piece << point;
            continue;
        }
        const QPointF previous = piece.isEmpty() ? line[i - 1] : piece.back();
        const QPointF step = point - previous;
        if (i + 1 < line.size() && std::abs(step.x()) + std::abs(step.y()) < kMergeDistance)
            continue;
        const QRectF leg = QRectF(previous, point).normalized().adjusted(-1, -1, 1, 1);
        if (!leg.intersects(visible)) {
            flush();
            continue;
        }
        if (piece.isEmpty())
            piece << previous;
        piece << point;
    }
    flush();
}

void TTrackPanel::DrawCurrentPoint(QPainter& painter) const
{
    const QPointF here = PixelOf(*FCurrent);
    // North is up and the course turns clockwise from it, so the arrow points along (sin, -cos).
    const QPointF direction(std::sin(Radians(FCourseDegrees)), -std::cos(Radians(FCourseDegrees)));
    const QPointF across(-direction.y(), direction.x());
    const QPointF tip = here + direction * kArrowLength;
    const QPointF base = tip - direction * kArrowHeadLength;
    painter.setPen(QPen(kPointInk, kTrackWidth));
    painter.drawLine(here, base);
    painter.setBrush(kPointInk);
    painter.drawPolygon(QPolygonF({tip, base + across * kArrowHeadHalfWidth, base - across * kArrowHeadHalfWidth}));
    painter.drawEllipse(here, kPointRadius, kPointRadius);
    painter.setBrush(Qt::NoBrush);
}

void TTrackPanel::DrawNorthMark(QPainter& painter) const
{
    const QPointF foot(width() - kNorthMarkMargin, kNorthMarkMargin + kNorthMarkLength + fontMetrics().height());
    const QPointF tip = foot - QPointF(0, kNorthMarkLength);
    painter.setPen(QPen(kMarkInk, 1.5));
    painter.drawLine(foot, tip);
    painter.drawLine(tip, tip + QPointF(-kScaleBarTick, kScaleBarTick * 1.5));
    painter.drawLine(tip, tip + QPointF(kScaleBarTick, kScaleBarTick * 1.5));
    const QString north = QStringLiteral("N");
    painter.drawText(QPointF(tip.x() - fontMetrics().horizontalAdvance(north) / 2.0, tip.y() - kTextGap), north);
}

void TTrackPanel::DrawScaleBar(QPainter& painter) const
{
    const int length = ScaleBarPixels();
    if (length <= 0)
        return;
    const int y = height() - kScaleBarMargin;
    const int left = kScaleBarMargin;
    painter.setPen(QPen(kMarkInk, 1.5));
    painter.drawLine(left, y, left + length, y);
    painter.drawLine(left, y, left, y - kScaleBarTick);
    painter.drawLine(left + length, y, left + length, y - kScaleBarTick);
    painter.drawText(QPointF(left, y - kScaleBarTick - kTextGap), ScaleBarText());
}

void TTrackPanel::wheelEvent(QWheelEvent* event)
{
    const double notches = event->angleDelta().y() / kWheelNotch;
    if (notches == 0) {
        event->ignore();
        return;
    }
    // Zooms about the mouse, unless the panel follows the receiver: then about it, in the centre.
    const QPointF mouse = event->position();
    const TGeoPoint held = PointAtPixel(mouse);
    SetMetresPerPixel(FMetresPerPixel / std::pow(kZoomPerNotch, notches));
    if (!FFollowing) {
        const QPointF drift = PixelOf(held) - mouse;
        FCentre = PointAtPixel(QPointF(width() / 2.0, height() / 2.0) + drift);
    }
    event->accept();
}

void TTrackPanel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    FDragging = true;
    FDragFrom = event->position();
    FDragCentre = FCentre;
    setCursor(Qt::ClosedHandCursor);
}

void TTrackPanel::mouseMoveEvent(QMouseEvent* event)
{
    if (!FDragging)
        return;
    const QPointF moved = event->position() - FDragFrom;
    if (moved.isNull())
        return;
    FFollowing = false;
    // The plane of the press is the one the mouse moves on, so a drag never drifts.
    FCentre = FDragCentre;
    FCentre = PointAtPixel(QPointF(width() / 2.0, height() / 2.0) - moved);
    update();
}

void TTrackPanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        FDragging = false;
        setCursor(Qt::OpenHandCursor);
    }
    QWidget::mouseReleaseEvent(event);
}

void TTrackPanel::mouseDoubleClickEvent(QMouseEvent* event)
{
    FFollowing = true;
    if (FCurrent)
        FCentre = *FCurrent;
    update();
    event->accept();
}

} // namespace norvgps
