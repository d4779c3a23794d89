/*
 * Builds a peripheral from strap options, with the device name doubling as the advertised name;
 * the base class does the rest, and offerHeartRate() supplies the only service added here.
 */
#include "sim/simulated_heart_rate_strap.h"

namespace pelko::sim {
namespace {

PeripheralConfig strapConfig(const StrapOptions& o) {
  PeripheralConfig c;
  c.identifier = o.identifier;
  c.name = o.name;
  c.maxMtu = o.maxMtu;
  c.advertising.name = o.name;
  c.advertising.serviceUuids = {kHeartRateServiceUuid};
  c.advertising.rssi = o.rssi;
  return c;
}

}  // namespace

SimulatedHeartRateStrap::SimulatedHeartRateStrap(SimulatedCentral& central, StrapOptions options)
    : SimulatedPeripheral(central, strapConfig(options)) {
  offerHeartRate(options.heartRate);
}

}  // namespace pelko::sim
