// PelkoInterFace: a PelkoSDK with no members of its own. Each construction
// starts one more engine, exactly as a PelkoSDK does (see pelko_sdk.h).
#pragma once

#include "sdk/facade/pelko_sdk.h"

namespace pelko::sdk {

class PelkoInterFace : public PelkoSDK {
 public:
  using PelkoSDK::PelkoSDK;
};

}  // namespace pelko::sdk
