/*
 * Hands out one function-local static record, so all callers share the same settings.
 */
#include "settings/fit_settings.h"

namespace veskel {

FitSettings& fitSettings() {
  static FitSettings settings;
  return settings;
}

}  // namespace veskel
