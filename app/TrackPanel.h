// The track panel of the live view: the receiver's last positions as a line on a
// north-up plane, its current point with a heading arrow, the route ahead and a scale bar.
#pragma once

#include <QPointF>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "model/Geodesy.h"
#include "model/Truth.h"

namespace norvgps {

// A position in signed decimal degrees, north and east positive.
struct TGeoPoint {
    double Latitude = 0.0;
    double Longitude = 0.0;
};

class TTrackPanel : public QWidget {
    Q_OBJECT
public:
    explicit TTrackPanel(QWidget* parent = nullptr);

    // Appends a position to the track and makes it the current point; the panel keeps it in
    // the centre until the user drags the view away (a double click follows it again).
    void AddPosition(const TTruth& truth);
    // The route still to travel is drawn from the current point on; empty removes it.
    void SetRoute(std::vector<TGeoPoint> route);
    // Forgets the track (after a seek or a new file); keeps the current point, the route and the zoom.
    void ClearTrack();
    // A burst without a fix went out: the panel no longer waits for a first position.
    void NoteBurstWithoutFix();
    // The words drawn over the panel when it has no current point; empty once it has one.
    QString Placeholder() const;

    // Where a position falls on the panel, in widget pixels.
    QPointF PixelOf(const TGeoPoint& point) const;
    double MetresPerPixel() const { return FMetresPerPixel; }
    // Shows `metresPerPixel` clamped to the panel's zoom range.
    void SetMetresPerPixel(double metresPerPixel);
    // The scale bar's length on the panel and its caption ("200 m", "5 km").
    int ScaleBarPixels() const;
    QString ScaleBarText() const;
    std::size_t TrackSize() const { return FTrack.size(); }
    bool Following() const { return FFollowing; }
    // The route's vertices still ahead of the current point.
    std::vector<TGeoPoint> RouteAhead() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // Metres east and north of the panel's centre position.
    QPointF PlaneOf(const TGeoPoint& point) const;
    TGeoPoint PointAtPixel(const QPointF& pixel) const;
    double ScaleBarMetres() const;
    void AdvanceRoute();
    void DrawScaleBar(QPainter& painter) const;
    void DrawNorthMark(QPainter& painter) const;
    void DrawCurrentPoint(QPainter& painter) const;
    void DrawVisible(QPainter& painter, const std::vector<QPointF>& line) const;

    std::deque<TGeoPoint> FTrack;
    // The last position shown, kept when the track is cleared.
    std::optional<TGeoPoint> FCurrent;
    bool FBurstSeen = false;
    std::vector<TGeoPoint> FRoute;
    // The first route vertex not yet reached.
    std::size_t FRouteNext = 0;
    TGeoPoint FCentre;
    TPlaneAbout FPlane;
    double FCourseDegrees = 0.0;
    double FMetresPerPixel;
    bool FFollowing = true;
    bool FDragging = false;
    QPointF FDragFrom;
    TGeoPoint FDragCentre;
};

} // namespace norvgps
