// A one-file host of the facade: pkg-config pelko-sdk alone compiles and links it.
#include "sdk/facade/pelko_inter_face.h"
#include "sdk/facade/pelko_sdk.h"

int main() {
  // Options for the shared facade, taken before its first read.
  pelko::sdk::PelkoSDK::Options options;
  options.home = "/tmp/pelko-link-check";
  return pelko::sdk::PelkoSDK::configure(std::move(options)) ? 0 : 1;
}
