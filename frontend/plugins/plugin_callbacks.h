#pragma once

// The 23 host callbacks a plugin receives in its TPluginHostInfo. Each finds the calling
// plugin by the calling thread (CPU::TPluginContainer::Caller) and lets that plugin's
// CPU::TPlugin do the work; with no plugin bound to the thread a status callback answers
// OBR_UNBOUND, the pointer callbacks null, the others do nothing. No callback lets an
// exception out into the plugin.

#include "frontend/plugins/plugin_abi.h"

namespace CPU {

// Fills the callback fields; the two watch callbacks only when the plugin exports
// OBR_MemoryEvent (else they stay null).
void FillHostCallbacks(TPluginHostInfo& info, bool withWatches);

} // namespace CPU
