/*
 * Compiles the SpO2 model's template members once for the whole program.
 */
#include "logic/model/spo_data_model.h"

namespace pelko {

template struct HealthModel<SpoKind>;

}  // namespace pelko
