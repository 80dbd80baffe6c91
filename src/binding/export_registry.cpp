#include "binding/export_registry.h"

#include "common/never_destroyed.h"
#include "common/standard_error.h"

namespace dirtally::binding {

ExportRegistry& export_registry() {
  static NeverDestroyed<ExportRegistry> registry;
  return registry.get();
}

void register_export(ExportEntry entry) noexcept {
  try {
    ExportRegistry& registry = export_registry();
    const PoisonableRwLock::WriteGuard guard(registry.lock);
    if (guard.poisoned()) fatal_error("Register module export failed");
    registry.entries.push_back(entry);
  } catch (...) {
    fatal_error("Register module export failed");
  }
}

}  // namespace dirtally::binding
