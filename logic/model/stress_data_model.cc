/*
 * Compiles the stress model's template members once for the whole program.
 */
#include "logic/model/stress_data_model.h"

namespace pelko {

template struct HealthModel<StressKind>;

}  // namespace pelko
