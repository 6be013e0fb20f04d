// The sky plot of the live view: the satellites of the last burst on a polar plot,
// north up, the horizon on the outer ring and the zenith in the centre.
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <span>
#include <vector>

#include "model/ReceiverReport.h"

namespace norvgps {

// One satellite as the plot draws it.
struct TSkyMark {
    TGnss System = TGnss::GPS;
    int Number = 0;
    QPointF Centre;
    double Radius = 0.0;
    // Filled when the fix uses the satellite.
    bool Filled = false;
    QColor Colour;
    // Where its number is written: inside the circle, or beside it when that would cover another's.
    QRectF Label;
};

// The colour in which the plot draws a system's satellites.
QColor SystemColour(TGnss system);
// Every system the window knows, in the legend's order.
std::vector<TGnss> KnownSystems();
// The system's name as the legend gives it ("GPS", "GLONASS", "Galileo", "BeiDou").
QString SystemName(TGnss system);

class TSkyPlot : public QWidget {
    Q_OBJECT
public:
    explicit TSkyPlot(QWidget* parent = nullptr);

    // The satellites to show until the next call; those below the horizon are left out.
    void SetSatellites(std::span<const TSatellite> satellites);
    // Each satellite's circle at the plot's present size, in the order given, with labels that
    // never cover one another.
    std::vector<TSkyMark> Marks() const;
    // The systems of the satellites shown, in the legend's order, and where each entry is drawn.
    std::vector<TGnss> LegendSystems() const;
    QRectF LegendEntry(std::size_t index) const;
    QPointF Zenith() const;
    // The radius of the horizon ring, in pixels.
    double HorizonRadius() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<TSatellite> FSatellites;
};

} // namespace norvgps
