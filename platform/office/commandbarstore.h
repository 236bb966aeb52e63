#pragma once

// The host keeps its persistent command bars (those not added as temporary)
// in the user's registry, as Word keeps them in its template, so a bar an
// add-in left behind when the host ended abnormally is there at the next
// start:
//
//   HKEY_CURRENT_USER\Software\Lexaro\Office\CommandBars
//       <bar name>  REG_MULTI_SZ  "<position>,<visible>", then per control
//                                 "<type>,<style>,<visible>", ":"tag, ":"caption
//
// Saved after every change, so what is stored never lags behind the bars.

#include <string>

#include "platform/office/commandbars.h"
#include "platform/office/commandbarset.h"

namespace lexaro::office {

inline constexpr const char* kCommandBarsKey = "Software\\Lexaro\\Office\\CommandBars";

// Adds the stored bars to `bars`; entries that cannot be read are skipped.
void LoadCommandBars(CommandBarSet& bars);
// Stores the persistent bars and forgets stored bars that are gone. Throws
// RegistryError when the user hive cannot be written.
void SaveCommandBars(const CommandBarSet& bars);

}  // namespace lexaro::office
