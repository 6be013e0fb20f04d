#include "sky/FixedSky.h"

namespace norvgps::sky {
namespace {

// The simulator's satellite table in its GSV order (number, elevation, azimuth, SNR; -1: none);
// the first, second, third and fifth are the used ones its GSA lists.
constexpr TSatellite kFixedSatellites[] = {
    {TGnss::GPS, 13, 75, 63, 30, true},   {TGnss::GPS, 1, 45, 71, 28, true},
    {TGnss::GPS, 16, 18, 48, 33, true},   {TGnss::GPS, 4, 43, 224, -1, false},
    {TGnss::GPS, 24, 43, 287, 40, true},  {TGnss::GPS, 27, 45, 181, -1, false},
    {TGnss::GPS, 2, 28, 71, -1, false},   {TGnss::GPS, 20, 11, 125, -1, false},
    {TGnss::GPS, 8, 16, 196, 50, false},  {TGnss::GPS, 10, 10, 300, -1, false},
    {TGnss::GPS, 6, 9, 351, -1, false},
};

} // namespace

TReceiverReport FixedSkyReport(const TTruth& truth, double pdop, double hdop, double vdop)
{
    TReceiverReport report;
    FillFixedSkyReport(truth, report);
    report.PDOP = pdop;
    report.HDOP = hdop;
    report.VDOP = vdop;
    return report;
}

void FillFixedSkyReport(const TTruth& truth, TReceiverReport& report)
{
    std::vector<TSatellite> satellites = std::move(report.Satellites);
    satellites.assign(std::begin(kFixedSatellites), std::end(kFixedSatellites));
    report = TReceiverReport{};
    report.Position = truth;
    report.Fix = TFixMode::Fix3D;
    report.Satellites = std::move(satellites);
}

} // namespace norvgps::sky
