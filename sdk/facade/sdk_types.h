// The result types and enumerations the facade's callbacks take.
#pragma once

#include "sdk/types/activity_model.h"
#include "sdk/types/base_model.h"
#include "sdk/types/device_model.h"
#include "sdk/types/heart_rate_model.h"
#include "sdk/types/noise_model.h"
#include "sdk/types/oxygen_model.h"
#include "sdk/types/pelko_enum.h"
#include "sdk/types/sleep_model.h"
#include "sdk/types/sport_model.h"
#include "sdk/types/stress_model.h"
