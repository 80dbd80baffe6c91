#pragma once

#include <node_api.h>

#include <string_view>
#include <vector>

#include "binding/addon_error.h"
#include "common/poisonable_rw_lock.h"
#include "common/result.h"
#include "common/thread_annotations.h"

namespace dirtally::binding {

// One export: the property name on the exports object, stored with its terminating NUL, and the
// operation that makes its JavaScript value in a given environment.
struct ExportEntry {
  std::string_view export_name;
  Result<napi_value, AddonError> (*create_export)(napi_env env);
};

// The process-wide list of exports, filled by load-time constructors and read by every module
// initialisation, so each environment receives every export made anew. Shared by the loading
// thread and every environment's JavaScript thread, through its lock.
struct ExportRegistry {
  PoisonableRwLock lock;
  std::vector<ExportEntry> entries GUARDED_BY(lock);
};

// Created on first use; never destroyed.
ExportRegistry& export_registry();

// Adds `entry` to the registry; for the load-time constructor of each export. Ends the process
// with "Register module export failed" if the registry is poisoned or memory runs out.
void register_export(ExportEntry entry) noexcept;

}  // namespace dirtally::binding
